#pragma once
// resize_hud_to_content: the HUD page reports its content height (and root font size) so
// that the native panel fits it. From any window; asynchronous; waits for the main
// thread to apply it; answers null, or core_offline when the main thread takes no more
// work.

#include <optional>

#include "platform/window_shell/app_handle.hpp"
#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_resize_hud_to_content(shell::CommandBodies& bodies);

// The act itself: false when the main thread takes no more work. A non-finite height
// (which JSON cannot carry) is ignored; a root em that is not a positive finite number
// counts as 16.
bool resize_hud_to_content(platform::window_shell::AppHandle& app, double height,
                           std::optional<double> root_em);

}  // namespace tarnwick::commands
