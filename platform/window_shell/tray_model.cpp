/*
 * Keeps menu-bar items in a map by id under one mutex, and turns a chosen row or an icon event
 * into a call of the registered handler. Edits lock, check the id, change the item, unlock and
 * then announce. Events copy the handler under the lock and post the call after releasing it, so a
 * handler may itself call the model.
 */
#include "platform/window_shell/tray_model.hpp"

#include <algorithm>

namespace tarnwick::platform::window_shell {
namespace {

std::string no_tray_item(std::string_view id) {
  return "no menu-bar item with id " + std::string(id);
}

}  // namespace

support::Result<void, std::string> TrayModel::create(TrayItem item) {
  {
    std::lock_guard lock(mutex_);
    // Tested before the duplicate check and cleared once used, so a set failure ends exactly one
    // call, even one whose id is already taken.
    if (creation_failure_) {
      std::string error = std::move(*creation_failure_);
      creation_failure_.reset();
      return support::unexpected(std::move(error));
    }
    if (items_.contains(item.id)) {
      return support::unexpected("a menu-bar item with id " + item.id + " exists already");
    }
    // The copy becomes the map key, while the stored item keeps its own id for readers.
    std::string id = item.id;
    items_.emplace(std::move(id), std::move(item));
  }
  announce_change();
  return {};
}

std::vector<TrayItem> TrayModel::items() const {
  std::lock_guard lock(mutex_);
  std::vector<TrayItem> all;
  for (const auto& [id, item] : items_) all.push_back(item);
  return all;
}

// Reads changed_ without the lock, as only the constructor sets it. Callers must release mutex_
// first: an observer that calls items() would otherwise lock it twice on one thread.
void TrayModel::announce_change() const {
  if (changed_) changed_();
}

std::optional<TrayItem> TrayModel::item(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto found = items_.find(id);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

support::Result<void, std::string> TrayModel::set_icon(std::string_view id, TrayIcon icon) {
  {
    std::lock_guard lock(mutex_);
    auto found = items_.find(id);
    if (found == items_.end()) return support::unexpected(no_tray_item(id));
    found->second.icon = std::move(icon);
  }
  announce_change();
  return {};
}

support::Result<void, std::string> TrayModel::set_menu(std::string_view id,
                                                       std::vector<TrayMenuRow> menu) {
  {
    std::lock_guard lock(mutex_);
    auto found = items_.find(id);
    if (found == items_.end()) return support::unexpected(no_tray_item(id));
    found->second.menu = std::move(menu);
  }
  announce_change();
  return {};
}

void TrayModel::on_menu_event(MenuHandler handler) {
  std::lock_guard lock(mutex_);
  menu_handler_ = std::move(handler);
}

void TrayModel::on_icon_event(IconHandler handler) {
  std::lock_guard lock(mutex_);
  icon_handler_ = std::move(handler);
}

bool TrayModel::choose(std::string_view item, std::string_view row) {
  MenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto found = items_.find(item);
    if (found == items_.end() || !menu_handler_) return false;
    const auto& menu = found->second.menu;
    // A separator or disabled row is refused even when its id matches. The check holds for this
    // moment only; a later set_menu does not withdraw a posted choice.
    const bool chosen = std::any_of(menu.begin(), menu.end(), [&](const TrayMenuRow& entry) {
      return !entry.separator && entry.enabled && entry.id == row;
    });
    if (!chosen) return false;
    handler = menu_handler_;
  }
  // The closure owns copies of both ids, since the caller's views may be gone when it runs.
  return post_([handler = std::move(handler), item = std::string(item), row = std::string(row)] {
    handler(item, row);
  });
}

// The event name is passed on unchecked; only an unknown item or an unset handler is refused
// before posting.
bool TrayModel::icon_event(std::string_view item, std::string_view event) {
  IconHandler handler;
  Rect rect;
  {
    std::lock_guard lock(mutex_);
    auto found = items_.find(item);
    if (found == items_.end() || !icon_handler_) return false;
    handler = icon_handler_;
    rect = found->second.rect;
  }
  return post_([handler = std::move(handler), item = std::string(item), event = std::string(event),
                rect] { handler(item, event, rect); });
}

void TrayModel::fail_next_creation(std::string error) {
  std::lock_guard lock(mutex_);
  creation_failure_ = std::move(error);
}

}  // namespace tarnwick::platform::window_shell
