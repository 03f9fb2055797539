#pragma once
// Test support: a core queue the test serves in place of the core actor, for a driver
// under test that holds the only handle on it. The queue closes when that handle goes.
// A driver that sends nothing fails the test after kDriverGuard of real time.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include "core/actor/loop/core_handle.hpp"
#include "src/shell/drivers/fake_driver_waits.hpp"

namespace tarnwick::shell::testing {

struct StandInCore {
  std::shared_ptr<core::CoreQueue> queue =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);

  // The driver's handle, made once; the test keeps none, so the driver's going closes
  // the queue.
  core::CoreHandle handle() const { return core::CoreHandle(queue); }

  // Waits for the next message, which must be an `M`; none once the queue closed.
  template <typename M>
  std::optional<M> take() {
    const auto give_up = std::chrono::steady_clock::now() + kDriverGuard;
    std::optional<core::CoreMsg> message;
    while (!(message = queue->try_receive())) {
      if (queue->is_closed()) {
        message = queue->try_receive();  // sent just before the close
        break;
      }
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "the driver sent nothing";
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!message) return std::nullopt;
    if (!std::holds_alternative<M>(*message)) {
      ADD_FAILURE() << "the driver sent a message of another kind";
      return std::nullopt;
    }
    return std::move(std::get<M>(*message));
  }
};

}  // namespace tarnwick::shell::testing
