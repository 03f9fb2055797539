/*
 * Registers a command body that posts the panel drag to the main thread and replies at once, so a
 * drag that fails to start can reach the log but not the page.
 */
#include "src/commands/start_hud_drag.hpp"

#include "src/windows/hud_drag_probe.hpp"
#include "src/windows/hud_log.hpp"

namespace tarnwick::commands {

void register_start_hud_drag(shell::CommandBodies& bodies) {
  bodies.add(
      "start_hud_drag", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        const bool from_hud = input.window == windows::hud_window::kHudLabel;
        return [&app = input.app, from_hud] {
          // Another window gets the same null as a posted drag, and nothing is posted for it.
          if (!from_hud) return shell::CommandReply::null();
          const bool posted = app.run_on_main_thread([&app] {
            if (auto started = windows::hud_window::begin_panel_drag(app); !started) {
              windows::hud_window::warn("could not start the HUD header drag: " +
                                        started.error());
            }
          });
          if (!posted) return shell::CommandReply::error(shell::AppError::core_offline());
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
