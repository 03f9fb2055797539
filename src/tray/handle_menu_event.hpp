#pragma once
// What each row of the menu-bar menu does, and what the item's icon events feed. Runs on
// the main thread, where the window shell delivers menu and icon events: the window
// rows act there, the two capture rows hand their work on.

#include <functional>
#include <string>
#include <string_view>

#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/geometry.hpp"

namespace tarnwick::tray {

// The two capture starts the menu offers, given at setup.
struct CaptureActions {
  // Starts an interactive capture that begins a Drop; true when one started.
  std::function<bool(platform::window_shell::AppHandle& app)> try_start;
  // Drop Latest Screenshot; run as a task of its own.
  std::function<void(platform::window_shell::AppHandle& app)> drop_latest_screenshot;
};

// By the chosen row's identifier: "quit", "about", "settings", "recent_drops",
// "capture_and_drop", "drop_latest_screenshot"; any other identifier does nothing.
void handle_menu_event(platform::window_shell::AppHandle& app, std::string_view row,
                       const CaptureActions& actions);

// Hands an event on the item's icon, with the item's rectangle, to the tray-relative
// positioning facility.
void handle_tray_icon_event(platform::window_shell::AppHandle& app, const std::string& event,
                            const platform::window_shell::Rect& item);

}  // namespace tarnwick::tray
