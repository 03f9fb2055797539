/*
 * Checks first-in, first-out delivery and draining after close.
 */
#include "support/concurrency/unbounded_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::support {
namespace {

TEST(UnboundedQueue, DeliversInOrderAndDrainsAfterClose) {
  UnboundedQueue<std::string> queue;
  std::jthread receiver([&] {
    EXPECT_EQ(queue.receive(), "a");
    EXPECT_EQ(queue.receive(), "b");
    EXPECT_EQ(queue.receive(), std::nullopt);
  });
  EXPECT_TRUE(queue.send("a"));
  EXPECT_TRUE(queue.send("b"));
  // However far the receiver has got, "a" and "b" still come before the empty result.
  queue.close();
  EXPECT_FALSE(queue.send("c"));
}

}  // namespace
}  // namespace tarnwick::support
