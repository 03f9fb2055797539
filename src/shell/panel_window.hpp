#pragma once
// The native window behind a shell window, as the desktop model has it, for the panels
// (HUD, toast) that act on it and name its class in their diagnostic lines. Any thread.

#include <string>
#include <string_view>

#include "platform/window_shell/app_handle.hpp"
#include "support/result.hpp"

namespace tarnwick::shell::panel_window {

struct NativeWindow {
  std::string label;
  std::string class_name;  // as the window was built; may hold any bytes
};

// The native window of the shell window `label`, or "ns_window(): {error}" when the
// shell cannot give it.
support::Result<NativeWindow, std::string> ns_window(const platform::window_shell::AppHandle& app,
                                                     std::string_view label);

// The window's class name as text, invalid UTF-8 replaced.
std::string window_class_name(const NativeWindow& window);

}  // namespace tarnwick::shell::panel_window
