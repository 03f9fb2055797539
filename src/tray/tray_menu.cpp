#include "src/tray/tray_menu.hpp"

#include <string>

namespace tarnwick::tray {
namespace {

namespace ws = platform::window_shell;

struct RowOf {
  ws::TrayMenuRow operator()(MenuEntry entry) const {
    ws::TrayMenuRow row;
    row.id = std::string(menu_entry_id(entry));
    row.label = std::string(menu_entry_label(entry));
    row.enabled = menu_entry_enabled(entry);
    if (auto accelerator = menu_entry_accelerator(entry))
      row.accelerator = std::string(*accelerator);
    return row;
  }
  ws::TrayMenuRow operator()(MenuSeparator) const {
    ws::TrayMenuRow row;
    row.separator = true;
    return row;
  }
};

}  // namespace

std::vector<ws::TrayMenuRow> build_menu(const MenuGroups& groups) {
  std::vector<ws::TrayMenuRow> rows;
  for (const MenuItem& item : flatten_with_separators(groups)) {
    rows.push_back(std::visit(RowOf{}, item));
  }
  return rows;
}

support::Result<void, std::string> apply_menu(ws::AppHandle& app) {
  return app.tray().set_menu(kTrayId, build_menu(menu_spec()));
}

}  // namespace tarnwick::tray
