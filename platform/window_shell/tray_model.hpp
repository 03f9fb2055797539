#pragma once
// The menu-bar item (tray) as a model: items by id, each with an icon variant, a menu
// of rows, whether the menu opens on a left click and where the item sits in the menu
// bar. Choosing a row delivers the menu event on the main thread, as a click would; the
// launcher page and tests choose. Every change is announced to the change observer,
// outside the model's lock. Thread-safe.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_shell/geometry.hpp"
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
  // The item's rectangle: near the right end of the first monitor's menu bar.
  Rect rect{1380, 0, 30, 25};
};

class TrayModel {
 public:
  // Called on the main thread with the item's id and the chosen row's id.
  using MenuHandler = std::function<void(const std::string& item, const std::string& row)>;
  // Called on the main thread with the item's id, the event's name ("click", "enter",
  // "leave") and the item's rectangle at that moment.
  using IconHandler =
      std::function<void(const std::string& item, const std::string& event, const Rect& rect)>;

  explicit TrayModel(MainThreadPoster post, std::function<void()> changed = {})
      : post_(std::move(post)), changed_(std::move(changed)) {}

  // Fails when an item with this id exists, or when a creation failure was set.
  support::Result<void, std::string> create(TrayItem item);
  std::optional<TrayItem> item(std::string_view id) const;
  // Every item, by id.
  std::vector<TrayItem> items() const;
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
  void announce_change() const;

  MainThreadPoster post_;
  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::map<std::string, TrayItem, std::less<>> items_;
  MenuHandler menu_handler_;
  IconHandler icon_handler_;
  std::optional<std::string> creation_failure_;
};

}  // namespace tarnwick::platform::window_shell
