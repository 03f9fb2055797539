#pragma once
// A queue with room for a fixed number of messages, for many senders and one or more
// receivers. After close() no send succeeds, but receivers still get what was queued.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "support/fatal.hpp"

namespace tarnwick::support {

enum class TrySend { Sent, Full, Closed };
enum class TimedSend { Sent, TimedOut, Closed };

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {
    if (capacity == 0) fatal("a bounded queue needs room for at least one message");
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room, then queues the message. False once the queue is closed, including
  // while waiting; the message is then dropped.
  bool send(T message) {
    std::unique_lock lock(mutex_);
    has_room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(message));
    lock.unlock();
    has_item_.notify_one();
    return true;
  }

  // Waits for room until the deadline, then queues the message. A message not sent (the
  // deadline passed or the queue closed) is dropped.
  template <typename Clock, typename Duration>
  TimedSend send_until(T message, std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(mutex_);
    if (!has_room_.wait_until(lock, deadline,
                              [&] { return closed_ || items_.size() < capacity_; })) {
      return TimedSend::TimedOut;
    }
    if (closed_) return TimedSend::Closed;
    items_.push_back(std::move(message));
    lock.unlock();
    has_item_.notify_one();
    return TimedSend::Sent;
  }

  // Queues the message only if that needs no waiting; a message not sent is dropped.
  TrySend try_send(T message) {
    std::unique_lock lock(mutex_);
    if (closed_) return TrySend::Closed;
    if (items_.size() >= capacity_) return TrySend::Full;
    items_.push_back(std::move(message));
    lock.unlock();
    has_item_.notify_one();
    return TrySend::Sent;
  }

  // Waits for a message. None once the queue is closed and empty.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    has_item_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return take(lock);
  }

  // A message if one is queued now.
  std::optional<T> try_receive() {
    std::unique_lock lock(mutex_);
    return take(lock);
  }

  // Refuses further sends and wakes every waiting sender and receiver.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    has_item_.notify_all();
    has_room_.notify_all();
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    lock.unlock();
    has_room_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable has_item_;
  std::condition_variable has_room_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace tarnwick::support
