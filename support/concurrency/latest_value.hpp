#pragma once
// A cell that holds the latest published value and its version. Readers take the
// current value; waiters sleep until a version newer than the one they saw appears, or
// a deadline passes, or the cell is closed, or (wait_change) their stop is requested.
// Safe to share between threads; publish, read and the waits may run concurrently.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace tarnwick::support {

// Why a wait for a change ended without a newer value.
enum class WaitEnd {
  Deadline,  // the deadline came first
  Closed,    // the cell was closed: no newer value will come
  Stopped,   // the waiter's stop was requested
};

template <typename T>
class LatestValue {
 public:
  struct Versioned {
    std::uint64_t version;  // 0 for the initial value, then 1, 2, ...
    std::shared_ptr<const T> value;
  };
  // A newer value, or why the wait ended without one.
  using Change = std::variant<Versioned, WaitEnd>;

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

  // The current value once its version is newer than `seen`; otherwise `Closed` once the
  // cell is closed, `Stopped` once `stop` is requested, `Deadline` at the deadline. A
  // value published before the close is still answered, so a follower sees the last
  // state before it learns that none will follow.
  template <typename Clock, typename Duration>
  Change wait_change(std::uint64_t seen, std::chrono::time_point<Clock, Duration> deadline,
                     std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, stop, deadline, [&] { return closed_ || current_.version > seen; });
    return change_since(seen, stop, WaitEnd::Deadline);
  }

  // As above, with no deadline.
  Change wait_change(std::uint64_t seen, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return closed_ || current_.version > seen; });
    return change_since(seen, stop, WaitEnd::Stopped);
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
  // Under the lock, after a wait: `otherwise` when neither a newer value, the close nor
  // the stop ended it.
  Change change_since(std::uint64_t seen, const std::stop_token& stop, WaitEnd otherwise) const {
    if (current_.version > seen) return current_;
    if (closed_) return WaitEnd::Closed;
    if (stop.stop_requested()) return WaitEnd::Stopped;
    return otherwise;
  }

  mutable std::mutex mutex_;
  // The _any kind: only it can also wake on a stop request.
  mutable std::condition_variable_any changed_;
  Versioned current_;
  bool closed_ = false;
};

}  // namespace tarnwick::support
