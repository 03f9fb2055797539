#include "src/commands/copy_capture_path.hpp"

#include <optional>
#include <string>

#include "src/commands/capture_export.hpp"
#include "src/commands/managed_capture_session.hpp"

namespace tarnwick::commands {

void register_copy_capture_path(shell::CommandBodies& bodies) {
  bodies.add(
      "copy_capture_path", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(auto session, input.state<std::shared_ptr<capture::CaptureSession>>());
        TW_ASSIGN_OR_RETURN(std::string id, input.args.required<std::string>("captureId"));
        TW_ASSIGN_OR_RETURN(auto handoff,
                            input.args.optional_with("handoff", capture_export::read_handoff));
        return [&app = input.app, session = *session, id = std::move(id), handoff] {
          auto copied = capture_export::copy(*session, id);
          // A refusal goes back to the button or key that asked, which shows it where it
          // was pressed; a toast of its own would take the place of the notice that
          // offered the button (a failed Drop's, with its Retarget) and outrank the
          // notices of later Drops.
          if (!copied) return shell::CommandReply::error(std::move(copied).error());
          capture_export::raise_path_copy_toast(app, id, handoff, *copied);
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
