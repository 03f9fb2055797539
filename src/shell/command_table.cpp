/*
 * Holds the fixed list of commands and looks names up in it. Each row pairs a name with when its
 * call runs and whether it may reject with plain text; the dispatcher takes both from here. The
 * list is a compile-time constant that lives as long as the program, so spans and entry pointers
 * stay valid and any thread may read them without a lock. Row order matters as well, because
 * bodies are expected to be registered in the same order.
 */
#include "src/shell/command_table.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::shell {
namespace {

constexpr CommandKind kAsync = CommandKind::Asynchronous;
// An immediate command runs on the dispatching thread and holds it until the answer is given, so
// its work should be short.
constexpr CommandKind kImmediate = CommandKind::Immediate;
// How the command rejects: an AppError object, or (a few) plain text.
constexpr bool kAppError = false;
// The flag does not change an answer. It keeps the dispatcher from logging a string rejection by
// the command's act as unexpected; argument errors are strings for either setting.
constexpr bool kText = true;

// The count must match the rows. One row too many does not compile, but with 62 rows the last
// entry would be filled in with an empty name, which a lookup of "" would then find.
constexpr std::array<CommandEntry, 63> kCommands = {{
    // Snapshot, toasts and the Drop in flight
    {"get_snapshot", kAsync, kAppError},
    {"cancel_browse", kAsync, kAppError},
    {"decline_drop", kAsync, kAppError},
    {"confirm_drop", kAsync, kAppError},
    {"retarget_drop", kAsync, kAppError},
    {"cancel_drop", kAsync, kAppError},
    {"dismiss_toast", kAsync, kAppError},
    // Choosing a Drop's target
    {"select_drop_target", kAsync, kAppError},
    {"select_last_successful_target", kAsync, kAppError},
    {"select_session_slot_target", kAsync, kAppError},
    // Sessions, slots and agents
    {"jump_to_session", kAsync, kAppError},
    {"jump_to_session_slot", kAsync, kAppError},
    {"assign_session_slot", kAsync, kAppError},
    {"resolve_session", kAsync, kAppError},
    {"rescan_sessions", kAsync, kAppError},
    {"set_session_agent", kAsync, kAppError},
    {"clear_session_agent", kAsync, kAppError},
    // Remote hosts
    {"add_remote_host", kAsync, kAppError},
    {"remove_remote_host", kAsync, kAppError},
    {"check_remote_host", kAsync, kAppError},
    {"sweep_remote_host", kAsync, kAppError},
    // Settings and permissions
    {"update_settings", kAsync, kAppError},
    {"recheck_permissions", kAsync, kAppError},
    {"answer_permission_prompt", kAsync, kAppError},
    // Capture preview
    {"get_capture_preview", kAsync, kAppError},
    // Capture export, path copy and reveal
    {"reveal_capture_in_finder", kAsync, kAppError},
    {"copy_capture_path", kAsync, kAppError},
    {"reveal_backup_in_finder", kAsync, kText},
    {"copy_toast_command", kAsync, kAppError},
    // Image import
    {"import_clipboard_image", kAsync, kAppError},
    {"import_image_files", kAsync, kAppError},
    // Context bundle edits
    {"edit_context_image", kAsync, kAppError},
    {"add_context_capture", kAsync, kAppError},
    // Drop history
    {"get_recent_drops", kAsync, kAppError},
    {"resend_recent_drop", kAsync, kAppError},
    {"plan_history_deletion", kAsync, kAppError},
    {"delete_history", kAsync, kAppError},
    // Environment report and onboarding
    {"get_environment_report", kAsync, kAppError},
    {"retry_environment_scan", kAsync, kAppError},
    {"acknowledge_environment_report", kAsync, kAppError},
    {"complete_onboarding", kAsync, kAppError},
    {"answer_telemetry_consent", kAsync, kAppError},
    {"get_telemetry_disclosure", kImmediate, kAppError},
    // Prompt library
    {"edit_prompt_library", kAsync, kAppError},
    {"check_prompt_template", kImmediate, kAppError},
    // Shortcut report
    {"get_shortcut_report", kAsync, kAppError},
    // About window
    {"open_donation_page", kImmediate, kAppError},
    {"open_feedback_mail", kImmediate, kAppError},
    // Open at login
    {"get_open_at_login", kAsync, kAppError},
    {"set_open_at_login", kAsync, kAppError},
    {"open_login_items_settings", kAsync, kAppError},
    // HUD
    {"start_hud_drag", kAsync, kAppError},
    {"announce_hud_accessibility", kAsync, kAppError},
    {"resize_hud_to_content", kAsync, kAppError},
    {"report_browse_seat_blocked", kImmediate, kAppError},
    {"log_hud_a11y_product_trial_key", kImmediate, kAppError},
    // Toast panel
    {"resize_toast_to_content", kAsync, kAppError},
    // Permission settings
    {"open_permission_settings", kImmediate, kAppError},
    // Developer accessibility experiment
    {"spike_hud_a11y_log", kImmediate, kText},
    {"spike_hud_a11y_dismiss", kImmediate, kText},
    // Diagnostic log
    {"reveal_diagnostic_logs", kAsync, kAppError},
    {"get_diagnostic_log_location", kAsync, kAppError},
    // Updates
    {"update_action", kAsync, kText},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  // Compares row by row and stops at the first match: "cancel_drop" is found at the sixth row,
  // while "get_snap" runs through all of them and gives null.
  auto found = std::find_if(kCommands.begin(), kCommands.end(),
                            [&](const CommandEntry& entry) { return entry.name == name; });
  // The pointer leads into the table itself, so an asynchronous task can keep it after the
  // dispatch has returned.
  return found == kCommands.end() ? nullptr : &*found;
}

}  // namespace tarnwick::shell
