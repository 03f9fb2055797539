#pragma once
// The receiving end of one transport's request queue, held by the lane that serves it.
// Dropping it closes the queue, so the router sees a lane that is gone as a closed
// queue and stops handing it requests.

#include <memory>
#include <optional>

#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::transports::router {

template <typename T>
class LaneReceiver {
 public:
  explicit LaneReceiver(std::shared_ptr<support::BoundedQueue<T>> queue)
      : queue_(std::move(queue)) {}
  LaneReceiver(LaneReceiver&& other) noexcept = default;
  LaneReceiver& operator=(LaneReceiver&& other) noexcept {
    if (this != &other) {
      close();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  LaneReceiver(const LaneReceiver&) = delete;
  LaneReceiver& operator=(const LaneReceiver&) = delete;
  ~LaneReceiver() { close(); }

  // Waits for the next request; none once the queue has ended.
  std::optional<T> receive() { return queue_->receive(); }
  // A request if one is queued now.
  std::optional<T> try_receive() { return queue_->try_receive(); }

 private:
  void close() {
    if (queue_) queue_->close();
  }

  std::shared_ptr<support::BoundedQueue<T>> queue_;
};

}  // namespace tarnwick::transports::router
