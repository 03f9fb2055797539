#pragma once
// The Recent Drops window: built on first use, afterwards only revealed. Main thread.

#include <string_view>

#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::shell::history_window {

inline constexpr std::string_view kLabel = "history";

void show(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::shell::history_window
