// A Drop into each kind of terminal, judged with the facts the core holds about it:
// how far Attach only and Attach & Send get, and what stops them.
#include <gtest/gtest.h>

#include "core/actor/drop_handlers/drop_rig.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using testing::set_permission;

// The able baseline for cmux: the cmux arm of TerminalRig lists its surface with these facts. The
// cmux rows of the table change one number at a time, so a different result can be put down to
// that number.
constexpr NativeAdapterFacts kAbleSurface{1, 1, 1, 1, 1, 1};

// How far a Drop got once every probe was answered with an unchanged reading.
struct Reached {
  // The order matters, because operator<< uses the value as an index into its names. A default
  // Reached is Refused without a reason, which equals no expected result: withheld() sets a reason
  // and the three constants use another kind.
  enum Kind { NotSelectable, Pasting, Staging, Refused } kind = Refused;
  std::optional<BlockReason> reason;  // Refused: the refusal and its point
  PointIndex point = 0;

  bool operator==(const Reached&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Reached& reached) {
  // In the order of Reached::Kind; a kind added there needs its name at the same position here.
  static constexpr const char* kKinds[] = {"not selectable", "pasting", "staging", "refused"};
  out << kKinds[reached.kind];
  if (reached.reason) {
    out << " at point " << int(reached.point) << ": " << reached.reason->message();
    if (reached.reason->kind() == BlockReason::Kind::CapabilityWithheld) {
      out << " (slot " << int(reached.reason->withheld().slot) << ")";
    }
  }
  return out;
}

const Reached kNotSelectable{Reached::NotSelectable, std::nullopt, 0};
const Reached kPasting{Reached::Pasting, std::nullopt, 0};
const Reached kStaging{Reached::Staging, std::nullopt, 0};
// Equality also compares the point, so the default of 0 is part of what a row claims: the Drop
// must be refused at the first point, before anything is pasted. A refusal for the same reason at
// point 1 would fail the row.
Reached withheld(CapabilitySlot slot, std::optional<CapabilityBlocker> blocker,
                 PointIndex point = 0) {
  return {Reached::Refused, BlockReason::capability_withheld({slot, blocker, 0}), point};
}

// One session of a terminal kind, listed by a scan and read unchanged by its probes.
struct TerminalRow {
  const char* name;
  Transport transport;
  // Read by the iTerm2 arm of TerminalRig only; false expects the target to be refused as
  // uncertain even though automation is granted.
  bool iterm2_instance = true;
  PermissionState permission = PermissionState::Granted;  // of the terminal's automation
  std::optional<NativeAdapterFacts> probe_facts;          // cmux: reported with each probe
  Reached attach_only;
  Reached attach_and_send;
};

// A Drop rig with the row's session listed as a ready Claude Code, Attach & Send on.
struct TerminalRig : testing::DropRig {
  // Builds the state in the order the choice of a target needs: the scan is registered first, then
  // the permissions are set, and only then is the key taken from the projected rows. Last come the
  // readings that run() will answer each probe with.
  explicit TerminalRig(const TerminalRow& row) {
    state.snapshot.settings.attach_and_send_enabled = true;
    SessionFact fact;
    std::optional<NativeAdapterFacts> scanned;
    switch (row.transport) {
      case Transport::Tmux:
        fact = testing::local_agent_pane();
        testing::register_scan(state, testing::tmux_scan(fact), next_health_id);
        break;
      case Transport::SshTmux:
        // Only this kind uploads before it pastes, so only here are the staging and sweep queues
        // connected. run() recognises the upload by the request that arrives on the staging queue.
        drop_ports.staging = ports.remote_staging.get();
        drop_ports.sweep = ports.remote_sweep.get();
        state.snapshot.settings.remote_hosts = {
            RemoteHostConfig{testing::kSshHost, std::nullopt, testing::kDeskAt}};
        fact = testing::ssh_agent_pane();
        testing::register_scan(state, testing::ssh_scan(fact), next_health_id);
        break;
      case Transport::Iterm2:
        fact = testing::iterm2_agent_session(row.iterm2_instance);
        break;
      case Transport::Cmux:
        fact = testing::cmux_agent_surface();
        scanned = kAbleSurface;  // the listing makes the surface attachable
        break;
      // The Terminal.app and detect-only rows both come here with the same tab; they differ only
      // in the transport their scan is registered under.
      default:
        fact = testing::terminal_tab("tab-1", "/dev/ttys020", "Terminal");
        fact.current_command = "claude";
        break;
    }
    // Both tmux kinds registered their own scan in the switch. The others share this one, where
    // `scanned` is empty except for cmux.
    if (row.transport != Transport::Tmux && row.transport != Transport::SshTmux) {
      testing::register_scan(state, testing::terminal_scan(row.transport, fact, scanned),
                             next_health_id);
    }
    // Both automation permissions get the row's value, so a row need not say which of the two its
    // terminal depends on.
    set_permission(state, PermissionRequirement::Iterm2Automation, row.permission);
    set_permission(state, PermissionRequirement::TerminalAutomation, row.permission);
    if (row.transport == Transport::SshTmux) {
      // The host's rows come from the projection that knows the configured host.
      state.reproject_sessions();
      // Done after the reprojection and on both lists, so that the published sessions and the
      // registered views agree on a ready Claude Code.
      for (auto* rows : {&state.snapshot.sessions, &state.registered_views}) {
        for (auto& entry : *rows) {
          entry.agent = AgentKind::ClaudeCode;
          entry.status = AgentStatus::Ready;
        }
      }
      // The scan lists a single session, so the first row is the target; at() throws if the
      // projection gave no row.
      key = state.snapshot.sessions.at(0).key;
    } else {
      key = testing::show_agents(state, row.transport);
    }
    seen = testing::unchanged(fact, row.transport == Transport::Tmux);
    // Kept apart from the facts of the scan: the row "cmux, no facts reported" is listed as able,
    // yet its probes answer without facts, and the expected refusal follows from the probe.
    reported_facts = row.probe_facts;
  }

  // The paste act the Drop sent, once it got that far.
  std::optional<ActRequest> paste;

  // Chooses the target with `intent` and answers every probe until the Drop pastes,
  // uploads, or stops.
  Reached run(DropIntent intent) {
    begin();
    DropContext context;
    context.image_path = image_path;
    if (!select_drop_target(state, std::nullopt, key, testing::kDeskAt, t0, context, intent,
                            drop_ports, cell)) {
      EXPECT_FALSE(ports.probe->try_receive());  // nothing was probed
      return kNotSelectable;
    }
    // Answering a probe may send the next one, so the loop runs until no probe is waiting. Each
    // answer comes 10 ms after the one before, the first at t0 + 10 ms and a second at t0 + 20 ms,
    // so time moves forward in small steps.
    auto at = t0;
    while (auto probe = ports.probe->try_receive()) {
      at += 10ms;
      answer_probe(*probe, at);
    }
    // The paste has to be the only act waiting, also for Attach & Send: Enter may not be queued
    // along with it. The request is kept so that a test can answer it and carry the Drop further.
    if (auto act = ports.act->try_receive()) {
      EXPECT_EQ(act->authorisation, TransportActKind::Paste);
      EXPECT_FALSE(ports.act->try_receive());
      paste = act;
      return kPasting;
    }
    if (ports.remote_staging->try_receive()) return kStaging;
    auto* failure = std::get_if<DropFailure>(&state.drop.flight->value());
    if (failure == nullptr || !failure->block) {
      // The default result returned below matches no row, so the caller's comparison fails as
      // well.
      ADD_FAILURE() << "the Drop neither acted nor stopped at a check";
      return {};
    }
    return {Reached::Refused, failure->block->reason, failure->block->point};
  }
};

TEST(DropTerminalFacts, EachTerminalKindIsJudgedWithItsOwnFacts) {
  using Slot = CapabilitySlot;
  using Blocker = CapabilityBlocker;
  // The last two columns are the results for Attach only and for Attach & Send. They differ only
  // for iTerm2 with everything granted: without a read-back it may paste, but Attach & Send is
  // refused before the paste. For cmux the first fact decides Identify: 0 is refused as uncertain,
  // 2 without a blocker. With 1 first and 0 second, Identify passes and Paste is the slot refused.
  const TerminalRow rows[] = {
      {"tmux", Transport::Tmux, true, PermissionState::Granted, std::nullopt, kPasting, kPasting},
      {"SSH tmux", Transport::SshTmux, true, PermissionState::Granted, std::nullopt, kStaging,
       kStaging},
      {"iTerm2, granted and certain", Transport::Iterm2, true, PermissionState::Granted,
       std::nullopt, kPasting, withheld(Slot::ReadBack, Blocker::NoReadBack)},
      {"iTerm2, no process known", Transport::Iterm2, false, PermissionState::Granted, std::nullopt,
       withheld(Slot::Identify, Blocker::SurfaceUncertain),
       withheld(Slot::Identify, Blocker::SurfaceUncertain)},
      {"iTerm2, declined", Transport::Iterm2, true, PermissionState::UserDeclined, std::nullopt,
       withheld(Slot::Identify, Blocker::PermissionDeclined),
       withheld(Slot::Identify, Blocker::PermissionDeclined)},
      {"iTerm2, not yet asked", Transport::Iterm2, true, PermissionState::NotDetermined,
       std::nullopt, withheld(Slot::Identify, Blocker::PermissionPending),
       withheld(Slot::Identify, Blocker::PermissionPending)},
      {"iTerm2, not running", Transport::Iterm2, true, PermissionState::TargetUnavailable,
       std::nullopt, withheld(Slot::Identify, Blocker::PermissionAppMissing),
       withheld(Slot::Identify, Blocker::PermissionAppMissing)},
      {"Terminal.app", Transport::AppleTerminal, true, PermissionState::Granted, std::nullopt,
       kNotSelectable, kNotSelectable},
      {"detect-only", Transport::DetectOnly, true, PermissionState::Granted, std::nullopt,
       kNotSelectable, kNotSelectable},
      {"cmux, able", Transport::Cmux, true, PermissionState::Granted, kAbleSurface, kPasting,
       kPasting},
      {"cmux, surface uncertain", Transport::Cmux, true, PermissionState::Granted,
       NativeAdapterFacts{0, 1, 1, 1, 1, 1}, withheld(Slot::Identify, Blocker::SurfaceUncertain),
       withheld(Slot::Identify, Blocker::SurfaceUncertain)},
      {"cmux, unsupported", Transport::Cmux, true, PermissionState::Granted,
       NativeAdapterFacts{2, 1, 1, 1, 1, 1}, withheld(Slot::Identify, std::nullopt),
       withheld(Slot::Identify, std::nullopt)},
      {"cmux, no facts reported", Transport::Cmux, true, PermissionState::Granted, std::nullopt,
       withheld(Slot::Identify, std::nullopt), withheld(Slot::Identify, std::nullopt)},
      {"cmux, not ready", Transport::Cmux, true, PermissionState::Granted,
       NativeAdapterFacts{1, 0, 1, 1, 1, 1}, withheld(Slot::Paste, Blocker::TargetNotReady),
       withheld(Slot::Paste, Blocker::TargetNotReady)},
  };
  for (const TerminalRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each intent gets a rig of its own, because a run leaves its Drop and any act or upload it
    // sent behind in the state and queues.
    EXPECT_EQ(TerminalRig(row).run(DropIntent::AttachOnly), row.attach_only);
    EXPECT_EQ(TerminalRig(row).run(DropIntent::AttachAndSend), row.attach_and_send);
  }
}

TEST(DropTerminalFacts, AutomationRevokedAfterThePasteStopsAtTheLastPoint) {
  // The two expected results only fill the row; this test states its own expectations.
  TerminalRig rig({"iTerm2", Transport::Iterm2, true, PermissionState::Granted, std::nullopt,
                   kPasting, kPasting});
  // Makes a focus act due after the paste, so that the empty act queue at the end shows that the
  // failed check held it back.
  rig.state.snapshot.settings.focus_after_attach = true;
  // Has to be an ASSERT, since the next line dereferences the paste request that only a run ending
  // in kPasting stores.
  ASSERT_EQ(rig.run(DropIntent::AttachOnly), kPasting);
  rig.answer_act(*rig.paste, rig.t0 + 30ms);
  EXPECT_EQ(rig.stage(), DropStage::Pasted);
  // The probe that follows the paste is already out when the permission changes. The Drop still
  // fails, so permission is judged when the answer is handled and not when the probe is sent.
  set_permission(rig.state, PermissionRequirement::Iterm2Automation, PermissionState::Revoked);
  rig.answer_probe(rig.take_probe(), rig.t0 + 40ms);
  // Every capability is now withheld; identify was allowed at the point before, so it is
  // the one reported.
  EXPECT_EQ(rig.stage(), DropStage::Failed);
  auto& failure = std::get<DropFailure>(rig.state.drop.flight->value());
  ASSERT_TRUE(failure.block);
  // Revoked is reported with the same blocker as UserDeclined in the table above.
  EXPECT_EQ(failure.block->reason,
            BlockReason::capability_withheld(
                {CapabilitySlot::Identify, CapabilityBlocker::PermissionDeclined, 0}));
  EXPECT_EQ(failure.block->point, 2);
  EXPECT_FALSE(rig.ports.act->try_receive());  // neither Enter nor focus
}

}  // namespace
}  // namespace tarnwick::core
