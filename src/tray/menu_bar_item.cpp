#include "src/tray/menu_bar_item.hpp"

#include <cstdlib>
#include <string>

#include "platform/image/image_codec.hpp"
#include "src/tray/tray_menu.hpp"

namespace tarnwick::tray {

namespace ws = platform::window_shell;

support::Result<ws::TrayIcon, std::string> template_icon(TrayIconVariant variant) {
  TW_ASSIGN_OR_RETURN(std::string png, tray_icon_png(variant));
  auto decoded = platform::image::decode_png(png);
  if (!decoded || decoded->width != kTrayIconSide || decoded->height != kTrayIconSide) {
    return support::unexpected("the " + std::string(tray_icon_variant_name(variant)) +
                               " menu-bar icon does not decode as a 36 x 36 image");
  }
  return ws::TrayIcon{std::string(tray_icon_variant_name(variant)), std::move(png), true};
}

ws::ShellResult install_menu_bar_item(ws::AppHandle& app, CaptureActions actions) {
  const char* preview = std::getenv("TARNWICK_TRAY_PREVIEW");
  return install_menu_bar_item_with_preview(
      app, std::move(actions),
      preview == nullptr ? std::nullopt : std::optional<std::string_view>(preview));
}

ws::ShellResult install_menu_bar_item_with_preview(ws::AppHandle& app, CaptureActions actions,
                                                   std::optional<std::string_view> preview) {
  ws::TrayItem item;
  item.id = std::string(kTrayId);
  item.menu = build_menu(menu_spec());
  TW_ASSIGN_OR_RETURN(item.icon, template_icon(TrayIconVariant::Idle));
  item.menu_on_left_click = true;
  app.tray().on_menu_event(
      [&app, actions = std::move(actions)](const std::string& tray, const std::string& row) {
        if (tray == kTrayId) handle_menu_event(app, row, actions);
      });
  app.tray().on_icon_event(
      [&app](const std::string& tray, const std::string& event, const ws::Rect& rect) {
        if (tray == kTrayId) handle_tray_icon_event(app, event, rect);
      });
  TW_RETURN_IF_ERROR(app.tray().create(std::move(item)));
  if (auto variant = preview_variant(preview)) {
    TW_ASSIGN_OR_RETURN(ws::TrayIcon icon, template_icon(*variant));
    TW_RETURN_IF_ERROR(app.tray().set_icon(kTrayId, std::move(icon)));
  }
  return {};
}

}  // namespace tarnwick::tray
