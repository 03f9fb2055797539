/*
 * The command's action hands the fixed feedback target to `open_closed_url` and wraps the outcome
 * as a value, so failure is an ordinary reply.
 */
#include "src/commands/open_feedback_mail.hpp"

#include "src/shell/about_window.hpp"

namespace tarnwick::commands {

void register_open_feedback_mail(shell::CommandBodies& bodies) {
  bodies.add(
      "open_feedback_mail", shell::CommandKind::Immediate,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        // Holds a reference to the app, not to `input`.
        return [&app = input.app] {
          return shell::CommandReply::value(
              shell::about_window::open_closed_url(app, shell::about_window::kFeedbackMail));
        };
      });
}

}  // namespace tarnwick::commands
