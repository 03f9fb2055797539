/*
 * The command's action passes a fixed target to `open_closed_url` and replies with its result, so
 * the page cannot choose what is opened.
 */
#include "src/commands/open_donation_page.hpp"

#include "src/shell/about_window.hpp"

namespace tarnwick::commands {

void register_open_donation_page(shell::CommandBodies& bodies) {
  bodies.add(
      "open_donation_page", shell::CommandKind::Immediate,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        // Captures the app by reference, which must outlive the action.
        return [&app = input.app] {
          return shell::CommandReply::value(
              shell::about_window::open_closed_url(app, shell::about_window::kDonationPage));
        };
      });
}

}  // namespace tarnwick::commands
