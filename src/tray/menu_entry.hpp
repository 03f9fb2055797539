#pragma once
// The menu of the menu-bar item as a model: its entries with their fixed identifiers,
// labels and shortcut, the groups they come in, and the flat list with one separator
// between two groups. Pure values; any thread.

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::tray {

enum class MenuEntry { CaptureAndDrop, DropLatestScreenshot, RecentDrops, Settings, About, Quit };

std::string_view menu_entry_id(MenuEntry entry);
std::string_view menu_entry_label(MenuEntry entry);
// The keyboard shortcut of the entry ("CmdOrCtrl+Q" for Quit), none for the others.
std::optional<std::string_view> menu_entry_accelerator(MenuEntry entry);
// Every entry of this version is enabled.
bool menu_entry_enabled(MenuEntry entry);

using MenuGroups = std::vector<std::vector<MenuEntry>>;

struct MenuSeparator {
  bool operator==(const MenuSeparator&) const = default;
};
using MenuItem = std::variant<MenuEntry, MenuSeparator>;

// Capture and Drop, Drop Latest Screenshot | Recent Drops… | Settings… | About, Quit.
MenuGroups menu_spec();

// The entries in order, with a separator between two consecutive groups.
std::vector<MenuItem> flatten_with_separators(const MenuGroups& groups);

}  // namespace tarnwick::tray
