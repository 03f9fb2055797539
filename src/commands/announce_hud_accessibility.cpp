/*
 * Checks an announcement on the command thread, then queues its posting on the main thread. The
 * page learns only whether the work was queued; a failure to post it afterwards goes to the log.
 */
#include "src/commands/announce_hud_accessibility.hpp"

#include <fmt/format.h>

#include "src/windows/hud_drag_probe.hpp"
#include "src/windows/hud_log.hpp"
#include "support/text.hpp"

namespace tarnwick::commands {
namespace {

// The limit counts bytes, not characters, and is inclusive: 1024 bytes pass, 1025 do not.
constexpr std::size_t kMaxAnnouncementBytes = 1024;

// An empty text is blank too, since the search finds nothing in it.
bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

void register_announce_hud_accessibility(shell::CommandBodies& bodies) {
  bodies.add(
      "announce_hud_accessibility", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(std::string message, input.args.required<std::string>("message"));
        const bool from_hud = input.window == windows::hud_window::kHudLabel;
        return [&app = input.app, from_hud, message = std::move(message)] {
          // A refused message gets the same null as an accepted one, so the page cannot tell them
          // apart.
          if (!from_hud || message.size() > kMaxAnnouncementBytes || blank(message)) {
            return shell::CommandReply::null();
          }
          // Only the length is logged, which keeps the announced text out of this line.
          windows::hud_window::log(
              fmt::format("posting HUD accessibility announcement ({} bytes)", message.size()));
          // The message is copied into the closure because this action may return before the main
          // thread runs it.
          const bool posted = app.run_on_main_thread([&app, message] {
            // Announced as sent, spaces included.
            if (auto posted = windows::hud_window::post_accessibility_announcement(
                    app, windows::hud_window::kHudLabel, message);
                !posted) {
              windows::hud_window::warn("could not post HUD accessibility announcement: " +
                                        posted.error());
              return;
            }
            windows::hud_window::log("posted HUD accessibility announcement");
          });
          if (!posted) return shell::CommandReply::error(shell::AppError::core_offline());
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
