/*
 * Plain access to the HUD's shared cells; each is locked or stored on its own, so another thread
 * can see a reset half done.
 */
#include "src/windows/hud_state.hpp"

namespace tarnwick::windows::hud_window {

double content_height() { return HUD_CONTENT_HEIGHT.get(); }

double stored_root_em() { return HUD_ROOT_EM.get(); }

void reset_window_state() {
  // Only forgets the window number; the panel itself is not destroyed here.
  HUD_PANEL = 0;
  HUD_VISIBLE = false;
  HUD_SHOWN_AT.set(std::nullopt);
  HUD_USER_MOVED = false;
  PLACEMENT_CENTRE.set(std::nullopt);
  INTERACTIVE_CAPTURE_HUD_FRAME.set(std::nullopt);
  SUPPRESS_RESIGN_CANCEL = false;
  NATIVE_DRAG_PROBE_ACTIVE = false;
  NATIVE_DRAG_PROBE_TOKEN = 0;
  NATIVE_DRAG_OBSERVED = false;
  NATIVE_DRAG_STATE = 0;
  APPLYING_HUD_FRAME = false;
  LAST_APPLIED_ORIGIN.set(std::nullopt);
  HUD_CONTENT_HEIGHT.set(kDefaultContentHeight);
  HUD_ROOT_EM.set(kDefaultRootEm);
}

HudTimings timings_of(platform::window_shell::AppHandle& app) {
  // Returned by value, so later changes to the managed timings do not reach a copy already taken.
  if (const auto* timings = app.try_state<HudTimings>()) return *timings;
  return HudTimings{};
}

}  // namespace tarnwick::windows::hud_window
