/*
 * Setup runs to its end before the driver thread starts, so the first snapshot is handled after
 * it.
 */
#include "src/windows/hud_window.hpp"

#include "src/windows/hud_capture_restore.hpp"
#include "src/windows/hud_panel.hpp"
#include "src/windows/hud_presentation.hpp"

namespace tarnwick::windows::hud_window {

std::jthread setup_and_drive(platform::window_shell::AppHandle& app,
                             std::shared_ptr<const core::SnapshotCell> snapshots) {
  setup(app);
  // Hooks that are already managed stay in place.
  if (app.try_state<std::shared_ptr<capture::HudCaptureHooks>>() == nullptr) {
    app.manage(std::shared_ptr<capture::HudCaptureHooks>(
        std::make_shared<HudWindowCaptureHooks>(app)));
  }
  // The thread shares ownership of the cell but only refers to `app`.
  return std::jthread([&app, snapshots = std::move(snapshots)](std::stop_token stop) {
    drive(app, snapshots, stop);
  });
}

}  // namespace tarnwick::windows::hud_window
