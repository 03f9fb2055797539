/*
 * Carries one act from request to outcome under a single time budget. run_act reduces the request
 * to an ActView, and dispatch_authorized_act puts it through checks that only read before it sends
 * the command. The last execute call divides the outcomes: a return before it is Failed, because
 * nothing was sent, and after it the act is either Performed or Unconfirmed. New checks therefore
 * belong before that call.
 */
#include "src/transports/ghostty/run_act.hpp"

#include <fmt/format.h>

#include "src/transports/ghostty/control_program.hpp"
#include "src/transports/ghostty/observation.hpp"
#include "src/transports/ghostty/observe_process.hpp"
#include "src/transports/ghostty/parse_inventory.hpp"
#include "src/transports/ghostty/permission_reading.hpp"
#include "src/transports/lane/act_kind.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using core::InjectionOutcome;
using core::TransportActKind;
using Kind = ObservationFailureKind;
using std::chrono::nanoseconds;

InjectionOutcome refused(std::string evidence) {
  return InjectionOutcome{InjectionOutcome::Failed{std::move(evidence)}};
}

InjectionOutcome changed_before_dispatch(Kind kind) {
  return refused(
      fmt::format("Ghostty observations changed before dispatch ({})", failure_sentence(kind)));
}

}  // namespace

// A recognised agent decides the name by itself, whatever current_command says; only Unknown falls
// through to that command.
std::optional<std::string> expected_foreground_command(const core::SessionEntry& entry) {
  switch (entry.agent) {
    case core::AgentKind::ClaudeCode:
      return "claude";
    case core::AgentKind::Codex:
      return "codex";
    case core::AgentKind::Grok:
      return "grok";
    case core::AgentKind::OpenCode:
      return "opencode";
    case core::AgentKind::Unknown:
      break;
  }
  // Trimming only decides whether the command is blank; the command is returned with its white
  // space intact.
  if (support::trim_white_space(entry.current_command).empty()) return std::nullopt;
  return entry.current_command;
}

core::InjectionOutcome run_act(const std::optional<core::SessionEntry>& entry,
                               const core::ActRequest& request, bool ticket,
                               const LaneEquipment& with) {
  // A session no longer listed and a ticket not redeemed give the same evidence.
  if (!entry || !ticket) return refused("Ghostty target generation expired");
  ActView view;
  view.target = request.target;
  view.act = lane::act_kind_of(request.work);
  view.authorised = request.authorisation;
  // Only a paste carries text; for other work view.text stays empty.
  if (const auto* paste = std::get_if<core::PasteWork>(&request.work)) view.text = paste->text;
  return dispatch_authorized_act(view, expected_foreground_command(*entry), with);
}

core::InjectionOutcome dispatch_authorized_act(const ActView& view,
                                               const std::optional<std::string>& expected,
                                               const LaneEquipment& with) {
  const support::MonotonicInstant started = with.clock->monotonic_now();
  // Every step draws on the one budget that began at `started`. The result stops at zero: with a
  // budget of 5 s and 7 s spent it is 0, not -2 s.
  auto time_left = [&] {
    const nanoseconds spent = with.clock->monotonic_now() - started;
    return spent >= with.act_budget ? nanoseconds(0) : with.act_budget - spent;
  };

  // 1. Automation as macOS answers it now.
  const LivePermissions live = live_permission_facts(*with.backend);
  // Zero is the only status that lets the act go on; any other is turned into the sentence for its
  // kind.
  if (live.automation_status != 0)
    return changed_before_dispatch(status_kind(live.automation_status));

  // 2, 3. Ghostty read afresh.
  auto answer = execute({"probe", view.target.id}, time_left(), with.osascript);
  // A probe that failed and an answer that cannot be read both leave this empty, so one test below
  // covers them.
  std::optional<Inventory> inventory;
  if (answer) {
    if (auto read = read_inventory(*answer)) inventory = std::move(*read);
  }
  if (!inventory) return changed_before_dispatch(Kind::ObservationUnavailable);
  // Tested ahead of parse_inventory so that an unsupported build gets its own reason instead of
  // the general one.
  if (!is_supported_build(*inventory)) return changed_before_dispatch(Kind::UnsupportedApi);
  auto facts = parse_inventory(
      *answer, core::GhosttyObservation::from_permission_facts(true, true, live.facts));
  if (!facts) return changed_before_dispatch(Kind::ObservationUnavailable);
  const Observation observed{std::move(*facts), {}};

  // 4. Text and Enter go only to the agent the session was listed with.
  if (view.act != TransportActKind::Focus) {
    // The order sets the evidence: first a missing target, then a process that cannot be checked,
    // and only then the comparison itself, which needs both the expected command and a device.
    auto fact = observed.probe(view.target);
    if (!fact) return refused("Ghostty target is no longer available");
    if (!expected || !fact->device) {
      return refused("Ghostty process validation is unavailable; no text was sent");
    }
    const nanoseconds left = time_left();
    // With no time left the observation is not started, and the process counts as unverified. Any
    // reading other than Matches also refuses.
    if (left == nanoseconds(0) ||
        observe_process(*fact, expected, left, with) != core::ForegroundReading::Matches) {
      return refused(
          "Ghostty foreground process changed or could not be verified; no text was sent");
    }
  }

  // 5, 6. Only reads have happened so far; the act itself must be the authorised one.
  const nanoseconds left = time_left();
  if (view.act != view.authorised) return refused("Ghostty act authority mismatch");

  // 7, 8.
  auto fact = observed.probe(view.target);
  // A paste or Enter has already passed this lookup in step 4; for Focus, which skips that step,
  // it is the first check that the target is listed.
  if (!fact) return refused("Ghostty target identity changed or became unavailable");
  if (!fact->instance) return refused("Ghostty app lifetime unavailable");
  // Asked again because the probe and the process check took time, during which the user may have
  // withdrawn the grant.
  if (!automation_still_granted(*with.backend)) {
    return refused("Ghostty Automation changed before dispatch");
  }

  // 9, 10.
  const std::string pid = std::to_string(fact->instance->pid);
  const std::string start = std::to_string(fact->instance->start);
  std::vector<std::string> args;
  switch (view.act) {
    case TransportActKind::Focus:
      args = {"focus", pid, start, fact->terminal};
      break;
    case TransportActKind::Enter:
      args = {"enter", pid, start, fact->terminal};
      break;
    case TransportActKind::Paste: {
      // An absent and an empty payload are both refused, so no command is sent with nothing to
      // type.
      if (!view.text || view.text->empty()) return refused("Ghostty payload unavailable");
      const bool process = fact->device.has_value();
      // The pid and tty places are always filled, with empty strings if there is no process, so
      // the command has seven arguments either way.
      args = {"text",
              pid,
              start,
              fact->terminal,
              *view.text,
              process ? std::to_string(fact->pid) : std::string(),
              process ? fact->device->tty : std::string()};
      break;
    }
  }
  auto acted = execute(args, left, with.osascript);
  // The comparison is exact and includes the line break: "ok" without it, or with more output, is
  // Unconfirmed.
  if (acted && *acted == "ok\n") return InjectionOutcome{InjectionOutcome::Performed{}};
  return InjectionOutcome{InjectionOutcome::Unconfirmed{
      "Ghostty did not confirm the native act; it will not be retried"}};
}

}  // namespace tarnwick::transports::ghostty
