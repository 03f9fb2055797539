#pragma once
// What the capture pipeline asks of the HUD around an interactive capture: hide the HUD
// of the Drop in flight while the capture tool is on screen, then show it again for the
// same Drop, show the Drop that replaced it, or forget the frame saved by the hide.
// The HUD's window back-end manages its hooks as a std::shared_ptr<HudCaptureHooks> when
// it is set up; without them there is no HUD to hide or show.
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

// The application's managed hooks, or null when none are managed.
std::shared_ptr<HudCaptureHooks> hud_capture_hooks(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::capture
