#pragma once
// The native drag probe: when the HUD loses key focus while the left button is held
// (typically while files are dragged from Finder onto it), the probe watches until the
// button is released, lets a pending drop event arrive, and then decides whether the HUD
// keeps its session. The HUD page's drag events reach it through the web-view event hook.
// Also the panel's own native acts the HUD commands ask for: the header drag and the
// accessibility announcement.
//
// Threading: the watch runs on a spawned task and reads only atomics; the web-view hook,
// the settlement, begin_panel_drag and post_accessibility_announcement run on the main
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_shell/app_handle.hpp"
#include "src/windows/hud_panel.hpp"

namespace tarnwick::windows::hud_window {

enum class NativeDragProbeOutcome { DroppedOnHud, ReleasedElsewhere, TimedOut };
std::string_view native_drag_probe_outcome_name(NativeDragProbeOutcome outcome);

void probe_native_drag(platform::window_shell::AppHandle& app, std::uint64_t token,
                       bool in_grace);
void handle_webview_event(const platform::window_shell::WebviewEvent& event);

HudResult begin_panel_drag(platform::window_shell::AppHandle& app);
HudResult post_accessibility_announcement(platform::window_shell::AppHandle& app,
                                          std::string_view label, const std::string& text);

}  // namespace tarnwick::windows::hud_window
