#pragma once
// The browse id that the HUD page last reported as blocked (none at first). Managed by
// the window shell for the whole run; guarded by its own mutex, any thread.

#include <mutex>
#include <optional>
#include <string>

namespace tarnwick::windows {

class BrowseSeat {
 public:
  BrowseSeat() = default;
  BrowseSeat(BrowseSeat&& other) noexcept : blocked_(std::move(other.blocked_)) {}

  // A copy of the stored browse id.
  std::optional<std::string> blocked() const {
    std::lock_guard lock(mutex_);
    return blocked_;
  }
  // Replaces the stored id; none clears it.
  void set_blocked(std::optional<std::string> browse_id) {
    std::lock_guard lock(mutex_);
    blocked_ = std::move(browse_id);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> blocked_;
};

}  // namespace tarnwick::windows
