#pragma once
// The tray-relative positioning facility: it is told of every event on the menu-bar
// item's icon with the item's rectangle at that moment, and keeps the last one, so that
// a window can be placed relative to the item. Thread-safe.

#include <mutex>
#include <optional>
#include <string>

#include "platform/window_shell/geometry.hpp"

namespace tarnwick::platform::window_shell {

class TrayPositioner {
 public:
  struct Sighting {
    std::string event;  // "click", "enter", "leave", ...
    Rect item;

    bool operator==(const Sighting&) const = default;
  };

  void on_tray_event(std::string event, Rect item) {
    std::lock_guard lock(mutex_);
    last_ = Sighting{std::move(event), item};
  }
  // The last event with the item's rectangle; none before the first.
  std::optional<Sighting> last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Sighting> last_;
};

}  // namespace tarnwick::platform::window_shell
