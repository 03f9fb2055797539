/*
 * Takes the HUD off screen around an interactive capture and brings it back by one of two routes.
 * The hide stores the placement centre and the user-moved flag in a shared slot; restore consumes
 * that slot, while the replacement route ignores it and places the HUD afresh. Both routes order
 * the panel front, record visibility and show time, and then take key.
 */
#include "src/windows/hud_capture_restore.hpp"

#include "src/windows/hud_log.hpp"
#include "src/windows/hud_panel.hpp"
#include "src/windows/hud_presentation.hpp"

namespace tarnwick::windows::hud_window {
namespace {

namespace ws = platform::window_shell;

HudResult restore(ws::AppHandle& app) {
  if (!app.has_window(kHudLabel)) return support::unexpected(std::string("the HUD window is gone"));
  auto panel = ns_window_ref(app, kHudLabel);
  if (!panel) return support::unexpected(panel.error());
  ws::AppKitPanels& panels = app.desktop().panels();
  panels.order_front_regardless(*panel);
  HUD_VISIBLE = true;
  HUD_SHOWN_AT.set(timings_of(app).now());
  // Taking the saved frame empties the slot, so it is applied once. The failures above return
  // before this point and leave it stored.
  if (std::optional<SavedCaptureFrame> saved = INTERACTIVE_CAPTURE_HUD_FRAME.take(std::nullopt)) {
    HUD_USER_MOVED = saved->user_moved;
    PLACEMENT_CENTRE.set(saved->placement_centre);
  }
  // Keeps the place the user moved it to, re-centres it otherwise.
  apply_stored_content_frame(app, *panel);
  panels.make_key(*panel);
  // A focus failure is only a warning here because the panel is already back on screen;
  // show_replacement treats the same failure as an error.
  if (auto focused = app.focus_window(kHudLabel); !focused) {
    warn("could not focus the HUD webview after restore: webview focus: " + focused.error());
  }
  return {};
}

HudResult show_replacement(ws::AppHandle& app) {
  if (!app.has_window(kHudLabel)) return support::unexpected(std::string("the HUD window is gone"));
  auto monitor = monitor_under_cursor(app);
  if (!monitor) return support::unexpected(monitor.error());
  // Placement comes before ordering front, so the panel does not first appear at its old position.
  if (auto placed = place_on(app, *monitor); !placed) return placed;
  auto panel = ns_window_ref(app, kHudLabel);
  if (!panel) return support::unexpected(panel.error());
  ws::AppKitPanels& panels = app.desktop().panels();
  panels.order_front_regardless(*panel);
  HUD_VISIBLE = true;
  HUD_SHOWN_AT.set(timings_of(app).now());
  panels.make_key(*panel);
  if (auto focused = app.focus_window(kHudLabel); !focused) {
    return support::unexpected("webview focus: " + focused.error());
  }
  return {};
}

}  // namespace

void HudWindowCaptureHooks::hide_for_interactive_capture() {
  // Read before hiding, so the saved values are those of the HUD as the user left it.
  const SavedCaptureFrame saved{PLACEMENT_CENTRE.get(), HUD_USER_MOVED.load()};
  hide_on_main_thread(app_);
  INTERACTIVE_CAPTURE_HUD_FRAME.set(saved);
}

bool HudWindowCaptureHooks::restore_after_interactive_capture() {
  if (auto restored = restore(app_); !restored) {
    warn("could not restore the HUD window after capture: " + restored.error());
    return false;
  }
  return true;
}

bool HudWindowCaptureHooks::show_after_interactive_capture_replacement() {
  if (auto shown = show_replacement(app_); !shown) {
    warn("could not show the HUD window: " + shown.error());
    // Focus is the last step that can fail, and by then the panel is in front and HUD_VISIBLE is
    // set, so the HUD is hidden again.
    hide_on_main_thread(app_);
    return false;
  }
  return true;
}

void HudWindowCaptureHooks::discard_interactive_capture_hud_frame() {
  INTERACTIVE_CAPTURE_HUD_FRAME.set(std::nullopt);
}

bool HudWindowCaptureHooks::hud_visible() const { return HUD_VISIBLE; }

}  // namespace tarnwick::windows::hud_window
