/*
 * Follows a focus act from its dispatch to its report or its deadline. A caller builds a plan and
 * parks it with a token; settle_focus_report takes the plan back when the report with that token
 * arrives. It then ends quietly, starts one further jump to the terminal showing the tmux pane, or
 * shows a toast. An expired deadline goes through the same path as a made-up failed report, so
 * both endings share their rules. The one parked jump in the core state is what links these steps.
 */
#include "core/actor/focus_settling.hpp"

#include "core/actor/drop_handlers.hpp"
#include "core/model/overloaded.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kNoReportInTime =
    "Tarnwick's transport did not report on the act within the time allowed.";

// None when the report has no tmux fact, when the fact is another one, or when the moved client's
// device is unknown.
std::optional<std::string> moved_client_tty(const ActReport& report) {
  if (!report.tmux_focus) return std::nullopt;
  const auto* moved = std::get_if<TmuxFocusFact::MovedClient>(&report.tmux_focus->value);
  return moved ? moved->tty : std::nullopt;
}

bool reports_no_client(const ActReport& report) {
  return report.tmux_focus &&
         std::holds_alternative<TmuxFocusFact::NoAttachedClient>(report.tmux_focus->value);
}

std::optional<std::string> note_for(const CoreState& s, Transport transport) {
  const auto code = automation_terminal_code(transport);
  return code ? s.automation_settings_note(*code) : std::nullopt;
}

}  // namespace

support::Result<std::uint64_t, std::string> BrowseJump::dispatch(ActQueue& queue,
                                                                 std::uint64_t request_id) const {
  const auto handed =
      focus_expecting(queue, key, expected_tty, TransportActKind::Focus, request_id);
  switch (handed.kind) {
    case TransportHandOver::Kind::Accepted:
      // Reports are matched by token, so an act accepted under another token could never be
      // settled and counts as not sent.
      if (handed.token == request_id) return request_id;
      return support::unexpected(
          std::string("Tarnwick's transport acknowledged a different request."));
    case TransportHandOver::Kind::Full:
      return support::unexpected(std::string("Tarnwick's transport had no room for the request."));
    case TransportHandOver::Kind::Closed:
      break;
  }
  return support::unexpected(std::string("Tarnwick has no transport listening."));
}

std::chrono::nanoseconds focus_follow_up_span(Transport transport) {
  return transport == Transport::Tmux ? kLocalDropSpan : kFocusSpan;
}

// The number under which the settings note for a terminal is looked up. Transports without one,
// such as cmux, get no note.
std::optional<std::uint8_t> automation_terminal_code(Transport transport) {
  switch (transport) {
    case Transport::Tmux:
      return 0;
    case Transport::Iterm2:
      return 1;
    case Transport::AppleTerminal:
      return 2;
    case Transport::Ghostty:
      return 3;
    default:
      return std::nullopt;
  }
}

FocusPlan focus_plan(const CoreState& s, const SessionKey& key, std::optional<ToastRequest> toast) {
  FocusPlan plan;
  plan.key = key;
  plan.host = s.registry.focus_host(key);
  plan.transport = key.transport;
  // Set only for a tmux pane with no known host, the one case where the missing device explains
  // why no tab was brought forward.
  plan.ghostty_surface_without_tty = key.transport == Transport::Tmux && !plan.host &&
                                     s.registry.ghostty_lists_a_surface_without_tty();
  plan.toast = std::move(toast);
  return plan;
}

std::optional<ToastRequest> unconfirmed_focus_notice(const CoreState& s, Transport transport) {
  auto notice = delivered_focus_notice(s);
  if (!notice) return std::nullopt;
  if (auto note = note_for(s, transport)) notice->user_action += *note;
  return notice;
}

void settle_unconfirmed_focus(CoreState& s, const FocusPlan& plan, bool no_client,
                              SnapshotCell& cell) {
  const auto note = note_for(s, plan.transport);
  std::optional<TmuxAttachTarget> attach;
  // Even with no client there may be no attach target; the general wording below is used then.
  if (no_client) attach = s.registry.tmux_attach_target(plan.key);
  ToastRequest toast;
  if (!plan.toast) {
    if (attach) {
      toast = no_client_toast(*attach);
    } else {
      toast.message = "Tarnwick could not confirm that session's tab or window is in front.";
      toast.user_action = "If it is not visible, switch to its tab or window yourself.";
      if (plan.ghostty_surface_without_tty) {
        toast.user_action +=
            " Ghostty 1.3.1 does not report which terminal a tab holds, so Tarnwick cannot pick "
            "a Ghostty tab for a tmux session.";
      }
      if (note) toast.user_action += *note;
      toast.outcome = ToastOutcome::Failure;
      toast.priority = 0;
      toast.long_dwell = true;
    }
  } else {
    // A toast supplied with the plan wins over both wordings here, including the advice to attach
    // a client.
    toast = *plan.toast;
    if (note) toast.user_action += *note;
  }
  // Nothing is published when the toast is not admitted.
  if (s.admit_toast(std::move(toast))) s.publish(cell);
}

bool settle_focus_report(CoreState& s, const ActReport& report, support::MonotonicInstant now,
                         ActQueue& act, SnapshotCell& cell) {
  if (!s.parked_jump) return false;
  // A report for another act leaves the parked jump waiting.
  if (s.parked_jump->token != report.token || report.kind != TransportActKind::Focus) return false;
  FocusPlan plan = std::move(s.parked_jump->plan);
  // Cleared before the report is acted on, so a second report with this token finds nothing, and
  // the slot is free for the follow-up jump.
  s.parked_jump.reset();

  const bool performed = std::holds_alternative<InjectionOutcome::Performed>(report.outcome.value);
  if (plan.transport != Transport::Tmux) {
    if (!performed) settle_unconfirmed_focus(s, plan, false, cell);
    return true;
  }
  // A tmux client shown on the host's terminal: bring that terminal's tab forward too.
  const auto client = moved_client_tty(report);
  // For tmux the outcome alone does not settle the plan: the client that moved must be one the
  // host terminal runs, or the tab to bring forward is not known.
  if (plan.host && client && plan.host->runs_client(*client)) {
    // Copied, because the plan's host is reset and the plan moved away while its key is still
    // needed.
    const FocusHost host = *plan.host;
    const std::uint64_t token = s.mint_token();
    BrowseJump jump{host.key, host.tty};
    if (jump.dispatch(act, token)) {
      // With the host's transport in the plan, its report takes the branch for other terminals
      // above, so there is at most one further jump. The key stays that of the pane.
      plan.host.reset();
      plan.transport = host.key.transport;
      s.parked_jump =
          ParkedBrowseJump{std::move(plan), now + focus_follow_up_span(host.key.transport), token};
      return true;
    }
  }
  // Also reached after a performed tmux focus when no tab could be brought forward, since the pane
  // may still be out of sight.
  settle_unconfirmed_focus(s, plan, reports_no_client(report), cell);
  return true;
}

std::optional<support::MonotonicInstant> expire_browse_jump(CoreState& s,
                                                            support::MonotonicInstant now,
                                                            ActQueue& act, SnapshotCell& cell) {
  if (!s.parked_jump) return std::nullopt;
  // The deadline itself counts as passed; before it, the caller gets the instant to wait for.
  if (now < s.parked_jump->deadline) return s.parked_jump->deadline;
  // It carries the parked token, so it is sure to match, and no tmux fact, so it cannot start
  // another jump. Nothing stays parked afterwards, hence no deadline is returned.
  ActReport report;
  report.token = s.parked_jump->token;
  report.kind = TransportActKind::Focus;
  report.outcome = InjectionOutcome{InjectionOutcome::Failed{std::string(kNoReportInTime)}};
  settle_focus_report(s, report, now, act, cell);
  return std::nullopt;
}

}  // namespace tarnwick::core
