#pragma once
// The application's menu-bar item, as the setup hook puts it on screen: the menu from
// its model, the item "tarnwick" with the idle template icon, its menu opened by a left
// click, menu rows handled by the menu handler and icon events by the icon handler, and
// the icon preview TARNWICK_TRAY_PREVIEW may ask for. Main thread, during setup.

#include <optional>
#include <string_view>

#include "platform/window_shell/app_handle.hpp"
#include "src/tray/handle_menu_event.hpp"
#include "src/tray/tray_icons.hpp"

namespace tarnwick::tray {

// The setup's menu-bar steps: the menu, the item, the preview icon. An error (an icon
// that cannot be made or decoded, an item that cannot be created) fails the setup.
platform::window_shell::ShellResult install_menu_bar_item(platform::window_shell::AppHandle& app,
                                                          CaptureActions actions);

// The same with the preview value given rather than read from the environment.
platform::window_shell::ShellResult install_menu_bar_item_with_preview(
    platform::window_shell::AppHandle& app, CaptureActions actions,
    std::optional<std::string_view> preview);

// The template icon of a variant, checked to decode as a 36 x 36 image.
support::Result<platform::window_shell::TrayIcon, std::string> template_icon(
    TrayIconVariant variant);

}  // namespace tarnwick::tray
