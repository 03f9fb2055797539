#include "src/commands/copy_toast_command.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/capture_export.hpp"

namespace tarnwick::commands {
namespace {

// The command of the toast's first copy button; none when the toast is gone or offers
// no command.
std::optional<std::string> offered_command(const core::AppSnapshot& snapshot, std::uint64_t id) {
  for (const core::Toast& toast : snapshot.toasts) {
    if (toast.id != id) continue;
    for (const core::ToastAction& action : toast.actions) {
      if (const auto* copy =
              std::get_if<core::ToastActionKind::CopyAttachCommand>(&action.kind.value)) {
        return copy->command;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void register_copy_toast_command(shell::CommandBodies& bodies) {
  bodies.add(
      "copy_toast_command", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(auto session, input.state<std::shared_ptr<capture::CaptureSession>>());
        TW_ASSIGN_OR_RETURN(std::uint64_t id, input.args.required<std::uint64_t>("toastId"));
        return [core = *core, session = *session, id] {
          const auto snapshot = core.snapshot();
          if (!snapshot) return shell::CommandReply::error(shell::AppError::core_offline());
          const auto command = offered_command(*snapshot, id);
          if (!command) {
            return shell::CommandReply::error(
                capture_export::refused("that notice no longer offers a command to copy"));
          }
          auto written = session->clipboard == nullptr
                             ? support::Result<void, capture::ClipboardWriteError>(
                                   support::unexpected(capture::ClipboardWriteError::Unreachable))
                             : session->clipboard->write_text(*command);
          if (!written) {
            return shell::CommandReply::error(capture_export::clipboard_refused(written.error()));
          }
          // The command is copied; whether the toast could still be dismissed does not
          // change that.
          (void)core.dismiss_toast(id);
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
