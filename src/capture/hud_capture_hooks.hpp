#pragma once
// What the capture pipeline asks of the HUD around an interactive capture: hide the HUD
// of the Drop in flight while the capture tool is on screen, then show it again for the
// same Drop, show the Drop that replaced it, or forget the frame saved by the hide.
// The HUD's window back-end manages its own hooks as a std::shared_ptr<HudCaptureHooks>;
// until it does, NoHudWindowHooks stand in: there is no HUD window to hide or show, so
// every show answers no and the pipeline cancels the Drop rather than leave it unseen.
//
// Threading: hide, restore and show run on the main thread (the pipeline posts them and
// waits for the answer); discard and hud_visible are callable from any thread.

#include <memory>

#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::capture {

class HudCaptureHooks {
 public:
  virtual ~HudCaptureHooks() = default;

  // Saves the HUD's placement as the interactive-capture frame and hides the panel.
  virtual void hide_for_interactive_capture() = 0;
  // Shows the hidden Drop's HUD again at the saved frame; true when it shows.
  virtual bool restore_after_interactive_capture() = 0;
  // Shows the HUD for the Drop that replaced the hidden one; true when it shows.
  virtual bool show_after_interactive_capture_replacement() = 0;
  // Forgets the frame saved by the hide.
  virtual void discard_interactive_capture_hud_frame() = 0;
  // Whether the HUD panel is visible now.
  virtual bool hud_visible() const = 0;
};

// The hooks while no HUD window exists: nothing to hide, nothing can be shown.
class NoHudWindowHooks final : public HudCaptureHooks {
 public:
  void hide_for_interactive_capture() override {}
  bool restore_after_interactive_capture() override { return false; }
  bool show_after_interactive_capture_replacement() override { return false; }
  void discard_interactive_capture_hud_frame() override {}
  bool hud_visible() const override { return false; }
};

// The application's managed hooks, or the stand-in when none are managed.
std::shared_ptr<HudCaptureHooks> hud_capture_hooks(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::capture
