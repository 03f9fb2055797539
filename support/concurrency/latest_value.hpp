#pragma once
// A cell that holds the latest published value and its version. Readers take the
// current value; waiters sleep until a version newer than the one they saw appears, or
// a deadline passes, or the cell is closed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tarnwick::support {

template <typename T>
class LatestValue {
 public:
  struct Versioned {
    std::uint64_t version;  // 0 for the initial value, then 1, 2, ...
    std::shared_ptr<const T> value;
  };

  explicit LatestValue(T initial) : current_{0, std::make_shared<const T>(std::move(initial))} {}
  LatestValue(const LatestValue&) = delete;
  LatestValue& operator=(const LatestValue&) = delete;

  // Replaces the value and wakes every waiter. Returns the new version.
  std::uint64_t publish(T value) {
    auto fresh = std::make_shared<const T>(std::move(value));
    std::uint64_t version;
    {
      std::lock_guard lock(mutex_);
      version = current_.version + 1;
      current_ = Versioned{version, std::move(fresh)};
    }
    changed_.notify_all();
    return version;
  }

  Versioned read() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

  // The current value once its version is newer than `seen`; none at the deadline or
  // when the cell is closed before that.
  template <typename Clock, typename Duration>
  std::optional<Versioned> wait_newer(std::uint64_t seen,
                                      std::chrono::time_point<Clock, Duration> deadline) const {
    std::unique_lock lock(mutex_);
    bool newer =
        changed_.wait_until(lock, deadline, [&] { return closed_ || current_.version > seen; });
    if (!newer || current_.version <= seen) return std::nullopt;
    return current_;
  }

  // Wakes every waiter; later waits return at once.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Versioned current_;
  bool closed_ = false;
};

}  // namespace tarnwick::support
