#pragma once
// A queue without a size limit: sending never waits. After close() no send succeeds,
// but receivers still get what was queued.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace tarnwick::support {

template <typename T>
class UnboundedQueue {
 public:
  UnboundedQueue() = default;
  UnboundedQueue(const UnboundedQueue&) = delete;
  UnboundedQueue& operator=(const UnboundedQueue&) = delete;

  // False once the queue is closed; the message is then dropped.
  bool send(T message) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      items_.push_back(std::move(message));
    }
    has_item_.notify_one();
    return true;
  }

  // Waits for a message. None once the queue is closed and empty.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    has_item_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return take();
  }

  // A message if one is queued now.
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    return take();
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    has_item_.notify_all();
  }

 private:
  std::optional<T> take() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  std::mutex mutex_;
  std::condition_variable has_item_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace tarnwick::support
