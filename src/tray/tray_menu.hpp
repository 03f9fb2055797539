#pragma once
// The menu-bar item "tarnwick" and its menu as the window shell's tray model holds them:
// one row per entry (identifier, label, enabled state, shortcut) and one separator row
// per separator. build_menu is pure; apply_menu may run on any thread.

#include <string_view>
#include <vector>

#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/tray_model.hpp"
#include "src/tray/menu_entry.hpp"
#include "support/result.hpp"

namespace tarnwick::tray {

inline constexpr std::string_view kTrayId = "tarnwick";

std::vector<platform::window_shell::TrayMenuRow> build_menu(const MenuGroups& groups);

// Builds the menu from its model and sets it on the item "tarnwick"; the shell's error
// when no item has that id.
support::Result<void, std::string> apply_menu(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::tray
