/*
 * Looks up the application's managed HUD hooks, treating a managed but empty pointer as none.
 */
#include "src/capture/hud_capture_hooks.hpp"

namespace tarnwick::capture {

std::shared_ptr<HudCaptureHooks> hud_capture_hooks(platform::window_shell::AppHandle& app) {
  if (auto* hooks = app.try_state<std::shared_ptr<HudCaptureHooks>>(); hooks && *hooks) {
    return *hooks;
  }
  return nullptr;
}

}  // namespace tarnwick::capture
