// The registration of every command body, one line per command file, in the order of
// the command table (src/shell/command_table.cpp). A name of the table without a body
// here is not handled: the page gets the shell's unknown-command error.
#include "src/commands/acknowledge_environment_report.hpp"
#include "src/commands/add_context_capture.hpp"
#include "src/commands/add_remote_host.hpp"
#include "src/commands/announce_hud_accessibility.hpp"
#include "src/commands/answer_permission_prompt.hpp"
#include "src/commands/answer_telemetry_consent.hpp"
#include "src/commands/assign_session_slot.hpp"
#include "src/commands/cancel_browse.hpp"
#include "src/commands/cancel_drop.hpp"
#include "src/commands/check_prompt_template.hpp"
#include "src/commands/check_remote_host.hpp"
#include "src/commands/clear_session_agent.hpp"
#include "src/commands/complete_onboarding.hpp"
#include "src/commands/confirm_drop.hpp"
#include "src/commands/copy_capture_path.hpp"
#include "src/commands/copy_toast_command.hpp"
#include "src/commands/decline_drop.hpp"
#include "src/commands/delete_history.hpp"
#include "src/commands/dismiss_toast.hpp"
#include "src/commands/update_action.hpp"
#include "src/commands/edit_context_image.hpp"
#include "src/commands/edit_prompt_library.hpp"
#include "src/commands/get_capture_preview.hpp"
#include "src/commands/get_diagnostic_log_location.hpp"
#include "src/commands/get_environment_report.hpp"
#include "src/commands/get_open_at_login.hpp"
#include "src/commands/get_recent_drops.hpp"
#include "src/commands/get_shortcut_report.hpp"
#include "src/commands/get_snapshot.hpp"
#include "src/commands/get_telemetry_disclosure.hpp"
#include "src/commands/import_clipboard_image.hpp"
#include "src/commands/import_image_files.hpp"
#include "src/commands/jump_to_session.hpp"
#include "src/commands/jump_to_session_slot.hpp"
#include "src/commands/log_hud_a11y_product_trial_key.hpp"
#include "src/commands/open_donation_page.hpp"
#include "src/commands/open_feedback_mail.hpp"
#include "src/commands/open_login_items_settings.hpp"
#include "src/commands/open_permission_settings.hpp"
#include "src/commands/spike_hud_a11y_dismiss.hpp"
#include "src/commands/spike_hud_a11y_log.hpp"
#include "src/commands/plan_history_deletion.hpp"
#include "src/commands/recheck_permissions.hpp"
#include "src/commands/remove_remote_host.hpp"
#include "src/commands/report_browse_seat_blocked.hpp"
#include "src/commands/rescan_sessions.hpp"
#include "src/commands/resend_recent_drop.hpp"
#include "src/commands/resize_hud_to_content.hpp"
#include "src/commands/resize_toast_to_content.hpp"
#include "src/commands/resolve_session.hpp"
#include "src/commands/retarget_drop.hpp"
#include "src/commands/retry_environment_scan.hpp"
#include "src/commands/reveal_backup_in_finder.hpp"
#include "src/commands/reveal_capture_in_finder.hpp"
#include "src/commands/reveal_diagnostic_logs.hpp"
#include "src/commands/select_drop_target.hpp"
#include "src/commands/select_last_successful_target.hpp"
#include "src/commands/select_session_slot_target.hpp"
#include "src/commands/set_open_at_login.hpp"
#include "src/commands/set_session_agent.hpp"
#include "src/commands/start_hud_drag.hpp"
#include "src/commands/sweep_remote_host.hpp"
#include "src/commands/update_settings.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/telemetry/build_usage_service.hpp"

namespace tarnwick::shell {

// Builds one SystemClock and passes it to the overload below, which does the actual registration.
// Calling that overload directly is the way to run the commands on a different clock, for example
// one that a test sets by hand.
void register_commands(CommandBodies& bodies) {
  register_commands(bodies, std::make_shared<support::SystemClock>());
}

// Registration looks nothing up and runs no command. For resend_recent_drop, for example, it
// stores a closure under that name, and the core handle is read from the managed state when the
// page calls the command. A missing piece of state therefore shows as a failed call, not as a
// failed registration. The clock must not be null, since the resend dereferences it without a
// check.
void register_commands(CommandBodies& bodies, std::shared_ptr<const support::ClockPort> clock) {
  commands::register_get_snapshot(bodies);
  commands::register_cancel_browse(bodies);
  // The shared pointer is copied into this call and the later ones that take it. Moving it at an
  // early line could leave a null clock for the lines after it. The commands that are given it
  // share one clock object.
  commands::register_decline_drop(bodies, clock);
  commands::register_confirm_drop(bodies, clock);
  commands::register_retarget_drop(bodies, clock);
  commands::register_cancel_drop(bodies, clock);
  commands::register_dismiss_toast(bodies);
  commands::register_select_drop_target(bodies, clock);
  commands::register_select_last_successful_target(bodies, clock);
  commands::register_select_session_slot_target(bodies, clock);
  commands::register_jump_to_session(bodies);
  commands::register_jump_to_session_slot(bodies);
  commands::register_assign_session_slot(bodies);
  commands::register_resolve_session(bodies);
  // Takes no clock: the body works from two pieces of managed state, the CoreHandle and the
  // ScanLanes, and a call fails before a scan is asked for when either cannot be read.
  commands::register_rescan_sessions(bodies);
  commands::register_set_session_agent(bodies, clock);
  commands::register_clear_session_agent(bodies);
  commands::register_add_remote_host(bodies, clock);
  // Unlike the add above, the removal is not given the clock: its body passes the core the alias
  // and nothing else.
  commands::register_remove_remote_host(bodies);
  commands::register_check_remote_host(bodies);
  commands::register_sweep_remote_host(bodies);
  commands::register_update_settings(bodies, clock);
  commands::register_recheck_permissions(bodies);
  commands::register_answer_permission_prompt(bodies);
  commands::register_get_capture_preview(bodies);
  commands::register_reveal_capture_in_finder(bodies);
  commands::register_copy_capture_path(bodies);
  commands::register_reveal_backup_in_finder(bodies);
  commands::register_copy_toast_command(bodies);
  commands::register_import_clipboard_image(bodies);
  commands::register_import_image_files(bodies);
  commands::register_edit_context_image(bodies);
  commands::register_add_context_capture(bodies);
  commands::register_get_recent_drops(bodies);
  // The resend reads the clock when it begins the Drop and again if it has to cancel it because
  // there is no HUD window. The scan requester factory, its third parameter, is not passed here.
  commands::register_resend_recent_drop(bodies, clock);
  commands::register_plan_history_deletion(bodies, clock);
  commands::register_delete_history(bodies, clock);
  commands::register_get_environment_report(bodies);
  commands::register_retry_environment_scan(bodies);
  commands::register_acknowledge_environment_report(bodies, clock);
  commands::register_complete_onboarding(bodies, clock);
  commands::register_answer_telemetry_consent(bodies, clock);
  // build_usage_service() is called right here, once per registration, and not when the page asks
  // for the disclosure.
  commands::register_get_telemetry_disclosure(bodies, telemetry::build_usage_service());
  // An empty name or a shortcut slot held by another template is a normal result of this command,
  // so a caller has to look at the outcome field even when the call succeeded.
  commands::register_edit_prompt_library(bodies);
  // Answered within the dispatch and without a request to the core, from the template text alone.
  commands::register_check_prompt_template(bodies);
  commands::register_get_shortcut_report(bodies);
  commands::register_open_donation_page(bodies);
  commands::register_open_feedback_mail(bodies);
  commands::register_get_open_at_login(bodies);
  commands::register_set_open_at_login(bodies);
  commands::register_open_login_items_settings(bodies);
  commands::register_start_hud_drag(bodies);
  commands::register_announce_hud_accessibility(bodies);
  commands::register_resize_hud_to_content(bodies);
  commands::register_report_browse_seat_blocked(bodies);
  commands::register_log_hud_a11y_product_trial_key(bodies);
  commands::register_resize_toast_to_content(bodies);
  commands::register_open_permission_settings(bodies);
  commands::register_spike_hud_a11y_log(bodies);
  commands::register_spike_hud_a11y_dismiss(bodies);
  commands::register_reveal_diagnostic_logs(bodies);
  commands::register_get_diagnostic_log_location(bodies);
  // A new command needs its include at the top and a call in this function. Leaving the call out
  // still compiles, so the compiler does not catch a forgotten one.
  commands::register_update_action(bodies);
}

}  // namespace tarnwick::shell
