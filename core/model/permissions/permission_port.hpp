#pragma once
// The core's sending end of the permission queue, whose receiver is the platform
// permissions adapter. Sending never waits.

#include <cstddef>
#include <memory>

#include "core/model/permissions/permission_request.hpp"
#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::core {

using PermissionQueue = support::BoundedQueue<PermissionRequest>;

class PermissionPort {
 public:
  static constexpr std::size_t kQueueCapacity = 10;

  explicit PermissionPort(std::shared_ptr<PermissionQueue> queue) : queue_(std::move(queue)) {}

  // Sent, Full or Closed.
  PermissionDispatch try_dispatch(PermissionRequest request) const;

 private:
  std::shared_ptr<PermissionQueue> queue_;
};

}  // namespace tarnwick::core
