// The native panel the HUD and the toast are made of: it floats above other
// applications on every Space, never activates Tarnwick when it takes key, stays on
// screen while Tarnwick is not active, and hosts the page of one shell window.
// A plain value; build it on any thread, create the panel on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_shell/appkit_panels.hpp"
#include "platform/window_shell/geometry.hpp"

namespace tarnwick::windows {

// The style-mask bit that keeps a key panel from activating its application.
inline constexpr std::uint64_t kNonactivatingPanelMask = 1u << 7;

// The panel of class `class_name` at `frame`, hosting the shell window `content_label`.
platform::window_shell::PanelConfig floating_panel(std::string class_name,
                                                   platform::window_shell::Rect frame,
                                                   std::string title, std::string content_label);

}  // namespace tarnwick::windows
