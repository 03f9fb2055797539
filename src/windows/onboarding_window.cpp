#include "src/windows/onboarding_window.hpp"

#include "support/fatal.hpp"

namespace tarnwick::windows::onboarding_window {

void hide(platform::window_shell::AppHandle& app) {
  if (!app.has_window(kLabel)) return;
  if (auto hidden = app.hide_window(kLabel); !hidden) {
    support::diag("failed to hide the window: " + hidden.error(), "tarnwick [onboarding-window] ");
  }
}

}  // namespace tarnwick::windows::onboarding_window
