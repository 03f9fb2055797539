#pragma once
// The onboarding window, "onboarding": first-run onboarding, and afterwards the place
// where in-app permission requests are answered. It is only ever hidden, never
// destroyed. Any thread (the window shell forwards the work to the main thread).

#include <string_view>

#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::windows::onboarding_window {

inline constexpr std::string_view kLabel = "onboarding";

// Hides the window when it exists; a failure is logged.
void hide(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::windows::onboarding_window
