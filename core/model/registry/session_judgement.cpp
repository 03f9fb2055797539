/*
 * Turns one scanned observation into a judgement. The agent and the dead-pane flag come from
 * whichever kind of fact the observation holds, and the same branch describes the surface that
 * text would be delivered to. That surface goes to capability::resolve, which names the blocker,
 * if there is one, and the blocker alone then decides the attachability.
 */
#include "core/model/registry/session_judgement.hpp"

#include <variant>

#include "core/model/registry/capability.hpp"
#include "core/model/sessions/terminal_device.hpp"

namespace tarnwick::core {
namespace {

CapabilitySurface local_surface(const SessionFact& fact, Transport transport,
                                const std::optional<NativeAdapterFacts>& native_facts) {
  switch (transport) {
    case Transport::Tmux:
    case Transport::Iterm2:
      return PlainSurface{};
    case Transport::AppleTerminal:
      return PlainSurface{true};
    case Transport::Cmux:
    case Transport::Muxy: {
      NativeSurface surface{
          transport == Transport::Cmux ? NativeAdapter::Cmux : NativeAdapter::Muxy, std::nullopt};
      if (native_facts) {
        // A tty that has no canonical form counts as no tty at all, and a dead pane cancels even a
        // good one.
        const bool has_tty = fact.tty && canonical_tty(*fact.tty).has_value();
        surface.facts = NativeSurfaceFacts{fact.instance.has_value(),
                                           has_tty && !fact.pane_dead,
                                           (native_facts->can_paste & 1) != 0,
                                           (native_facts->can_enter & 1) != 0,
                                           (native_facts->can_read_back & 1) != 0,
                                           (native_facts->can_focus & 1) != 0};
      }
      return surface;
    }
    case Transport::SshTmux:
      return RemoteSurface{};
    case Transport::DetectOnly:
    case Transport::Ghostty:  // a Ghostty surface always comes as a Ghostty fact
      return DetectOnlySurface{};
  }
  return DetectOnlySurface{};
}

}  // namespace

// Works from the blocker's ordinal alone: 7 gives PermissionDegraded, 4 gives ActUnsupported. An
// ordinal that no case lists falls to DetectOnly, so a new blocker needs a case here if it should
// rank otherwise.
Attachability attachability_of(const std::optional<SessionBlocker>& blocker) {
  if (!blocker) return Attachability::Attachable;
  switch (blocker->ordinal) {
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
      return Attachability::PermissionDegraded;
    case 1:
    case 4:
    case 5:
    case 8:
    case 14:
    case 15:
      return Attachability::ActUnsupported;
    default:  // 0, 2, 3 and 6
      return Attachability::DetectOnly;
  }
}

SessionJudgement SessionJudgement::from_fact(
    const SessionObservation& observation, Transport transport,
    const std::optional<NativeAdapterFacts>& native_facts) {
  const AgentFact* agent = nullptr;
  bool pane_dead = false;
  CapabilitySurface surface;
  if (const auto* local = std::get_if<SessionFact>(&observation.fact)) {
    agent = &local->agent;
    pane_dead = local->pane_dead;
    surface = local_surface(*local, transport, native_facts);
  } else if (const auto* remote = std::get_if<RemoteSessionFact>(&observation.fact)) {
    agent = &remote->fact.agent;
    pane_dead = remote->fact.pane_dead;
    surface = RemoteSurface{};
  } else {
    const auto& ghostty = std::get<GhosttySessionFact>(observation.fact);
    agent = &ghostty.agent;
    surface = GhosttySurface{ghostty.observation, ghostty.measured_column};
  }

  SessionJudgement judgement;
  // A local pane whose agent sits in a remote shell is judged RemoteShell too, but its surface was
  // still chosen from the local transport, so this does not affect the blocker.
  judgement.locality = transport == Transport::SshTmux || agent->remote_shell
                           ? Locality::RemoteShell
                           : Locality::Local;
  // A dead pane overrides whatever the agent was last seen doing, while the detected kind below is
  // kept.
  judgement.status = pane_dead ? AgentStatus::Offline : agent->status;
  judgement.detected_agent = agent->kind;
  judgement.blocker = capability::resolve(surface);
  judgement.attachability = attachability_of(judgement.blocker);
  return judgement;
}

}  // namespace tarnwick::core
