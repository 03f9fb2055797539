// The menu model, the icons and the menu-bar item the setup puts on the in-memory shell.

#include "src/tray/menu_bar_item.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/image/image_codec.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/tray/tray_menu.hpp"

namespace tarnwick::tray {
namespace {

namespace ws = platform::window_shell;

ws::TrayMenuRow entry(const char* id, const char* label,
                      std::optional<std::string> accelerator = std::nullopt) {
  return ws::TrayMenuRow{id, label, false, true, std::move(accelerator)};
}

ws::TrayMenuRow separator() { return ws::TrayMenuRow{"", "", true, true, std::nullopt}; }

TEST(MenuBarItem, TheMenuHasNineRowsInTheirOrder) {
  // Two actions, a separator, Recent Drops, a separator, Settings, a separator, About and
  // Quit: four groups, so three separators between them and none at either end.
  const std::vector<ws::TrayMenuRow> expected = {
      entry("capture_and_drop", "Capture and Drop"),
      entry("drop_latest_screenshot", "Drop Latest Screenshot"),
      separator(),
      entry("recent_drops", "Recent Drops…"),
      separator(),
      entry("settings", "Settings…"),
      separator(),
      entry("about", "About Tarnwick"),
      entry("quit", "Quit Tarnwick", "CmdOrCtrl+Q"),
  };
  EXPECT_EQ(build_menu(menu_spec()), expected);
  EXPECT_TRUE(flatten_with_separators({}).empty());
  EXPECT_EQ(flatten_with_separators({{MenuEntry::Quit}}), std::vector<MenuItem>{MenuEntry::Quit});
}

TEST(MenuBarItem, EachIconVariantIsItsOwn36By36TemplateImage) {
  std::set<std::string> images;
  for (const TrayIconVariant variant :
       {TrayIconVariant::Idle, TrayIconVariant::Inflight, TrayIconVariant::IdleBadge,
        TrayIconVariant::InflightBadge}) {
    SCOPED_TRACE(tray_icon_variant_name(variant));
    auto icon = template_icon(variant);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->is_template);
    EXPECT_EQ(icon->variant, tray_icon_variant_name(variant));
    auto decoded = platform::image::decode_png(icon->png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 36u);
    EXPECT_EQ(decoded->height, 36u);
    // A template is black; only its alpha draws, and it draws something.
    bool drawn = false;
    for (std::size_t at = 0; at < decoded->pixels.size(); at += 4) {
      EXPECT_EQ(decoded->pixels[at] | decoded->pixels[at + 1] | decoded->pixels[at + 2], 0);
      drawn = drawn || decoded->pixels[at + 3] != 0;
    }
    EXPECT_TRUE(drawn);
    images.insert(icon->png);
  }
  EXPECT_EQ(images.size(), 4u);
}

TEST(MenuBarItem, OnlyTheThreeExactPreviewValuesChooseAnIcon) {
  struct Case {
    std::optional<std::string_view> preview;
    const char* variant;
  };
  const Case cases[] = {
      {std::nullopt, "idle"},
      {"inflight", "inflight"},
      {"idle-badge", "idle-badge"},
      {"inflight-badge", "inflight-badge"},
      {"Inflight", "idle"},   // the same word with a capital letter
      {"idle", "idle"},       // the idle icon is no preview, and is there anyway
      {"inflight ", "idle"},  // nothing is trimmed
      {"", "idle"},
      {"in\xff"
       "flight",
       "idle"},  // not valid UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preview.value_or("(unset)"));
    ws::FakeAppHandle app;
    ASSERT_TRUE(install_menu_bar_item_with_preview(app, {}, c.preview));
    auto item = app.tray().item("tarnwick");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->icon.variant, c.variant);
    EXPECT_TRUE(item->icon.is_template);
    EXPECT_TRUE(item->menu_on_left_click);
    EXPECT_EQ(item->menu, build_menu(menu_spec()));
  }
}

TEST(MenuBarItem, AnItemThatCannotBeCreatedFailsTheSetup) {
  ws::FakeAppHandle app;
  app.tray().fail_next_creation("the status bar is gone");
  auto installed = install_menu_bar_item_with_preview(app, {}, std::nullopt);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the status bar is gone");
  // A second item with the same id is refused too: the setup runs once.
  ASSERT_TRUE(install_menu_bar_item_with_preview(app, {}, std::nullopt));
  EXPECT_FALSE(install_menu_bar_item_with_preview(app, {}, std::nullopt));
}

}  // namespace
}  // namespace tarnwick::tray
