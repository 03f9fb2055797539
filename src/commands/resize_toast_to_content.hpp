#pragma once
// resize_toast_to_content: the toast page reports its content height so that the panel
// hugs the toast. Asynchronous; waits for the main thread to apply it; answers null, or
// core_offline when the main thread takes no more work.

#include "platform/window_shell/app_handle.hpp"
#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_resize_toast_to_content(shell::CommandBodies& bodies);

// The act itself: false only when the work could not be posted to the main thread. A
// non-finite height (which JSON cannot carry) is only warned about; a failed resize is
// warned about and still counts as answered.
bool resize_toast_to_content(platform::window_shell::AppHandle& app, double height);

}  // namespace tarnwick::commands
