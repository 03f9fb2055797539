#pragma once
// The three global bindings in install order, each with its press handler: ⌥⌘4 starts a
// region capture, ⌥⌘P opens the session list, ⌃⌥⌘D drops the most recent screenshot.
// Each handler holds the application handle, which outlives the shortcuts. Any thread.

#include <vector>

#include "platform/window_shell/app_handle.hpp"
#include "src/shortcuts/shortcut_binding.hpp"

namespace tarnwick::shortcuts {

std::vector<ShortcutBinding> story_bindings(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::shortcuts
