// Delivery notices, the no-client notice and the correction of a settled Drop.
#include <fmt/format.h>

#include "core/actor/browse/browse_handlers.hpp"
#include "core/actor/drop/drop_payload.hpp"
#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/model/remote_hosts/shell_word.hpp"

namespace tarnwick::core {
namespace {

// Does a linear scan of the current snapshot. A session that is no longer listed yields "that
// session", so the notice text still reads as a sentence.
std::string target_name_for(const CoreState& s, const SessionKey& key) {
  for (const auto& row : s.snapshot.sessions) {
    if (row.key == key) return toast_target_name(row);
  }
  return "that session";
}

std::string agent_label(AgentKind agent) {
  return agent == AgentKind::Unknown ? "Unknown" : std::string(agent_display_name(agent));
}

// Prefers the first item still marked Available. If none is, the first item's id is returned
// anyway, and an empty bundle gives an empty string.
std::string representative(const ContextBundle& bundle) {
  for (const auto& item : bundle.items()) {
    if (item.availability == ContextBundleAvailability::Available) return item.capture_id;
  }
  return bundle.items().empty() ? std::string() : bundle.items().front().capture_id;
}

}  // namespace

// Turns the drop in progress into the settled record that the focus notices and
// correct_settled_drop read later, replacing any earlier one. The toast is raised only for an
// unsent drop with the setting on and the session still found; the record is written in every
// case.
void record_delivery(CoreState& s, const SessionKey& target, bool sent) {
  if (!sent && s.snapshot.settings.attach_only_success_notice) {
    if (auto row = s.session_entry(target)) {
      ToastRequest toast;
      toast.message = fmt::format("Attached to {} / {} · {}", toast_target_name(*row),
                                  agent_label(row->agent), row->cwd);
      toast.user_action = "Press Enter in that pane to send it.";
      toast.outcome = ToastOutcome::Success;
      toast.priority = 1;
      toast.long_dwell = true;
      s.admit_drop_notice(std::move(toast));
    }
  }
  SettledDrop settled;
  // Moving leaves the source in an unspecified state, so the clear makes sure the next drop starts
  // with no acts.
  settled.acts = std::move(s.drop.acts);
  s.drop.acts.clear();
  settled.target_name = target_name_for(s, target);
  // Needs the flight to be still present. Without it capture_id stays unset, and a later
  // correction passes an empty id to the recovery actions.
  if (s.drop.flight) settled.capture_id = representative(s.drop.flight->inner().bundle());
  settled.sent = sent;
  settled.remote = target.transport == Transport::SshTmux;
  s.drop.settled = std::move(settled);
}

// Base text for the two notices below, empty when no drop has settled. A sent drop to a remote
// target named "api" reads "Sent to api — switch to the terminal connected to it".
std::optional<ToastRequest> delivered_focus_notice(const CoreState& s) {
  if (!s.drop.settled) return std::nullopt;
  const auto& settled = *s.drop.settled;
  ToastRequest toast;
  toast.message = fmt::format(
      "{} {}{}", settled.sent ? "Sent to" : "Attached to", settled.target_name,
      settled.remote ? " — switch to the terminal connected to it" : " — switch to its tab");
  toast.user_action =
      settled.sent ? "The prompt was submitted." : "Press Enter in that pane to send it.";
  toast.outcome = ToastOutcome::Success;
  toast.priority = 1;
  toast.long_dwell = true;
  return toast;
}

std::optional<ToastRequest> unconfirmed_focus_notice(const CoreState& s, Transport transport) {
  auto notice = delivered_focus_notice(s);
  if (!notice) return std::nullopt;
  if (const auto code = automation_terminal_code(transport)) {
    // Joined without a separator, so any spacing has to come from the note itself.
    if (auto note = s.automation_settings_note(*code)) notice->user_action += *note;
  }
  return notice;
}

ToastRequest no_client_toast(const TmuxAttachTarget& target) {
  // The "=" prefix makes tmux match the session name exactly. A plain "work" could also attach to
  // "work-2" by prefix.
  const std::string command = fmt::format("tmux -S {} attach -t {}", shell_word(target.socket_path),
                                          shell_word("=" + target.session_name));
  ToastRequest toast;
  toast.message = fmt::format("No terminal tab is showing {}, so Tarnwick switched nothing.",
                              target.session_name);
  toast.user_action = "Copy the attach command and run it in the terminal tab you want.";
  toast.actions = {ToastAction::for_kind({ToastActionKind::CopyAttachCommand{command}}),
                   ToastAction::for_kind({ToastActionKind::DismissToast{}})};
  toast.outcome = ToastOutcome::ActionRequired;
  toast.priority = 0;
  toast.long_dwell = true;
  return toast;
}

std::optional<ToastRequest> delivered_no_client_notice(const CoreState& s, const SessionKey& key) {
  auto notice = delivered_focus_notice(s);
  if (!notice) return std::nullopt;
  // A non-empty notice implies that settled holds a value, so the dereference needs no check of
  // its own.
  const auto& settled = *s.drop.settled;
  const std::string verb = settled.sent ? "Sent to" : "Attached to";
  auto attach = s.registry.tmux_attach_target(key);
  if (!attach) {
    notice->message =
        fmt::format("{} {} — no terminal tab is showing it", verb, settled.target_name);
    return notice;
  }
  ToastRequest client = no_client_toast(*attach);
  notice->message = fmt::format("{} {} — no terminal tab is showing {}", verb, settled.target_name,
                                attach->session_name);
  // The attach step comes first because the pane must be visible before Enter can be pressed in
  // it. Only text and actions are taken from the client toast; the Success outcome and priority 1
  // remain.
  notice->user_action = fmt::format("{} {}", client.user_action, notice->user_action);
  notice->actions = std::move(client.actions);
  return notice;
}

ToastRequest with_unconfirmed_tab_instruction(const CoreState& s, ToastRequest toast,
                                              Transport transport) {
  if (transport == Transport::Tmux) {
    toast.user_action = "If its tab is not in front, switch to it. " + toast.user_action;
    // A tmux pane's terminal cannot be named, so the note covers every terminal refused.
    if (auto note = s.automation_settings_note(0)) toast.user_action += *note;
  }
  return toast;
}

// Returns true when the report belongs to the settled drop, even if nothing needed correcting, and
// false when it matches no listed act.
bool correct_settled_drop(CoreState& s, const ActReport& report, SnapshotCell& cell) {
  if (!s.drop.settled) return false;
  const auto& settled = *s.drop.settled;
  bool listed = false;
  for (const auto& act : settled.acts) {
    // Token and kind must both match, so a report with a known token but another kind is not
    // claimed.
    if (act.token == report.token && act.kind == report.kind) listed = true;
  }
  if (!listed) return false;
  if (std::holds_alternative<InjectionOutcome::Performed>(report.outcome.value)) return true;
  std::string_view act = report.kind == TransportActKind::Paste   ? "attach"
                         : report.kind == TransportActKind::Enter ? "send"
                                                                  : "focus change";
  ToastRequest toast;
  toast.message = fmt::format("The {} to {} did not complete.", act, settled.target_name);
  toast.user_action =
      "Check the pane — the text may not have arrived. Use Copy path or Reveal in Finder to "
      "access the capture.";
  toast.actions = drop_recovery_actions(settled.capture_id.value_or(""), std::nullopt);
  toast.outcome = ToastOutcome::Failure;
  toast.priority = 0;
  toast.long_dwell = true;
  // This destroys the object that settled refers to, so the toast must be complete by now. It also
  // limits each record to one correction: a further failure report finds nothing settled and
  // returns false.
  s.drop.settled.reset();
  if (s.admit_drop_notice(std::move(toast))) s.publish(cell);
  return true;
}

}  // namespace tarnwick::core
