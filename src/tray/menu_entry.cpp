#include "src/tray/menu_entry.hpp"

namespace tarnwick::tray {

std::string_view menu_entry_id(MenuEntry entry) {
  switch (entry) {
    case MenuEntry::CaptureAndDrop:
      return "capture_and_drop";
    case MenuEntry::DropLatestScreenshot:
      return "drop_latest_screenshot";
    case MenuEntry::RecentDrops:
      return "recent_drops";
    case MenuEntry::Settings:
      return "settings";
    case MenuEntry::About:
      return "about";
    case MenuEntry::Quit:
      return "quit";
  }
  return "";
}

std::string_view menu_entry_label(MenuEntry entry) {
  switch (entry) {
    case MenuEntry::CaptureAndDrop:
      return "Capture and Drop";
    case MenuEntry::DropLatestScreenshot:
      return "Drop Latest Screenshot";
    case MenuEntry::RecentDrops:
      return "Recent Drops…";
    case MenuEntry::Settings:
      return "Settings…";
    case MenuEntry::About:
      return "About Tarnwick";
    case MenuEntry::Quit:
      return "Quit Tarnwick";
  }
  return "";
}

std::optional<std::string_view> menu_entry_accelerator(MenuEntry entry) {
  if (entry == MenuEntry::Quit) return "CmdOrCtrl+Q";
  return std::nullopt;
}

bool menu_entry_enabled(MenuEntry) { return true; }

MenuGroups menu_spec() {
  return {
      {MenuEntry::CaptureAndDrop, MenuEntry::DropLatestScreenshot},
      {MenuEntry::RecentDrops},
      {MenuEntry::Settings},
      {MenuEntry::About, MenuEntry::Quit},
  };
}

std::vector<MenuItem> flatten_with_separators(const MenuGroups& groups) {
  std::vector<MenuItem> items;
  for (const auto& group : groups) {
    if (&group != &groups.front()) items.emplace_back(MenuSeparator{});
    for (const MenuEntry entry : group) items.emplace_back(entry);
  }
  return items;
}

}  // namespace tarnwick::tray
