#pragma once
// The HUD's side of an interactive capture: the capture pipeline hides the HUD while the
// capture tool is on screen and afterwards shows it again where it was (same Drop) or
// centred under the pointer (a Drop that replaced it). Managed by the application as
// the capture pipeline's std::shared_ptr<capture::HudCaptureHooks>.
//
// Threading: hide, restore and show run on the main thread (the pipeline posts them and
// waits); discard and hud_visible from any thread.

#include "platform/window_shell/app_handle.hpp"
#include "src/capture/hud_capture_hooks.hpp"

namespace tarnwick::windows::hud_window {

class HudWindowCaptureHooks final : public capture::HudCaptureHooks {
 public:
  // `app` must outlive the hooks.
  explicit HudWindowCaptureHooks(platform::window_shell::AppHandle& app) : app_(app) {}

  void hide_for_interactive_capture() override;
  bool restore_after_interactive_capture() override;
  bool show_after_interactive_capture_replacement() override;
  void discard_interactive_capture_hud_frame() override;
  bool hud_visible() const override;

 private:
  platform::window_shell::AppHandle& app_;
};

}  // namespace tarnwick::windows::hud_window
