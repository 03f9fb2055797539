#pragma once
// The settings window: built on first use, afterwards only revealed. Also the reveal
// routine the settings, Recent Drops and about windows share. Main thread.

#include <string_view>

#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::shell::settings_window {

inline constexpr std::string_view kLabel = "settings";

void show(platform::window_shell::AppHandle& app);

// Un-hides the application, shows the window and focuses it; each step is tried even
// when an earlier one failed, and a failure is logged after "tarnwick {prefix} ".
void reveal(platform::window_shell::AppHandle& app, std::string_view label,
            std::string_view log_prefix);

}  // namespace tarnwick::shell::settings_window
