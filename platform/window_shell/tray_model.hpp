#pragma once
// The menu-bar item (tray) as a model: items by id, each with an icon variant, a menu
// of rows and whether the menu opens on a left click. Choosing a row delivers the menu
// event on the main thread, as a click would; the launcher page and tests choose.
// Thread-safe.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_shell/main_thread.hpp"
#include "support/result.hpp"

namespace tarnwick::platform::window_shell {

struct TrayIcon {
  std::string variant;  // which of the program's icons ("idle", "inflight", ...)
  std::string png;      // the image bytes
  bool is_template = false;

  bool operator==(const TrayIcon&) const = default;
};

// One row of the menu: an item with an id and a label, or a separator.
struct TrayMenuRow {
  std::string id;
  std::string label;
  bool separator = false;
  bool enabled = true;
  std::optional<std::string> accelerator;

  bool operator==(const TrayMenuRow&) const = default;
};

struct TrayItem {
  std::string id;
  TrayIcon icon;
  std::vector<TrayMenuRow> menu;
  bool menu_on_left_click = true;
};

class TrayModel {
 public:
  // Called on the main thread with the item's id and the chosen row's id.
  using MenuHandler = std::function<void(const std::string& item, const std::string& row)>;
  // Called on the main thread with the item's id and the event's name ("click", ...).
  using IconHandler = std::function<void(const std::string& item, const std::string& event)>;

  explicit TrayModel(MainThreadPoster post) : post_(std::move(post)) {}

  // Fails when an item with this id exists, or when a creation failure was set.
  support::Result<void, std::string> create(TrayItem item);
  std::optional<TrayItem> item(std::string_view id) const;
  support::Result<void, std::string> set_icon(std::string_view id, TrayIcon icon);
  support::Result<void, std::string> set_menu(std::string_view id, std::vector<TrayMenuRow> menu);
  void on_menu_event(MenuHandler handler);
  void on_icon_event(IconHandler handler);

  // Chooses a row of an item's menu: the menu handler runs on the main thread. False
  // when there is no such enabled row or the main thread accepts no work.
  bool choose(std::string_view item, std::string_view row);
  // Delivers an icon event ("click", "enter", ...) on the main thread.
  bool icon_event(std::string_view item, std::string_view event);

  // Test hook: the next creation fails with this text.
  void fail_next_creation(std::string error);

 private:
  MainThreadPoster post_;
  mutable std::mutex mutex_;
  std::map<std::string, TrayItem, std::less<>> items_;
  MenuHandler menu_handler_;
  IconHandler icon_handler_;
  std::optional<std::string> creation_failure_;
};

}  // namespace tarnwick::platform::window_shell
