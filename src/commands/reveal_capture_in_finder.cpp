/*
 * Looks up a capture's file by id, shows it, and then records the export where the capture calls
 * for it. The capture store supplies the path, the reveal helpers show it, and commit_internal
 * does the recording. Any step that fails ends the action with an AppError.
 */
#include "src/commands/reveal_capture_in_finder.hpp"

#include <string>

#include "src/commands/capture_export.hpp"
#include "src/commands/reveal.hpp"

namespace tarnwick::commands {

void register_reveal_capture_in_finder(shell::CommandBodies& bodies) {
  bodies.add(
      "reveal_capture_in_finder", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(auto session, input.state<std::shared_ptr<capture::CaptureSession>>());
        TW_ASSIGN_OR_RETURN(std::string id, input.args.required<std::string>("captureId"));
        // Copying the shared pointer keeps the capture session alive until the action is done with
        // it.
        return [&app = input.app, session = *session, id = std::move(id)] {
          auto prepared = session->store->prepare_export(id);
          if (!prepared) {
            return shell::CommandReply::error(capture_export::refused(prepared.error().message()));
          }
          // Showing comes before the commit, so a capture that could not be shown is not marked as
          // exported.
          if (auto shown = reveal::reveal_validated_path(app, prepared->path); !shown) {
            if (shown.error().kind == reveal::RevealError::Kind::NotShown) {
              // Its own two sentences say what happened and where the file is, without the
              // recovery error's lead: trying the button again would meet the same desktop.
              return shell::CommandReply::error(shell::AppError{
                  shell::AppErrorCategory::Capture, reveal::not_shown_message(shown.error().path),
                  std::string(reveal::kNotShownAction)});
            }
            return shell::CommandReply::error(
                capture_export::refused(reveal::reveal_error_text(shown.error())));
          }
          // Without a file name there is nothing to commit, and the reveal alone counts as
          // success.
          if (prepared->file_name) {
            if (auto committed = capture_export::commit_internal(*session, id); !committed) {
              return shell::CommandReply::error(std::move(committed).error());
            }
          }
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
