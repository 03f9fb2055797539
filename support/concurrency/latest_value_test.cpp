#include "support/concurrency/latest_value.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(LatestValue, ReadGivesTheLatestPublishedValue) {
  LatestValue<std::string> cell("initial");
  EXPECT_EQ(cell.read().version, 0u);
  EXPECT_EQ(*cell.read().value, "initial");
  EXPECT_EQ(cell.publish("one"), 1u);
  EXPECT_EQ(cell.publish("two"), 2u);
  auto current = cell.read();
  EXPECT_EQ(current.version, 2u);
  EXPECT_EQ(*current.value, "two");
}

TEST(LatestValue, AWaiterWakesOnANewerVersion) {
  LatestValue<int> cell(0);
  std::jthread publisher([&] {
    std::this_thread::sleep_for(20ms);
    cell.publish(42);
  });
  auto seen = cell.wait_newer(0, Clock::now() + 10s);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->version, 1u);
  EXPECT_EQ(*seen->value, 42);
}

TEST(LatestValue, AWaiterReturnsAtOnceWhenAlreadyBehind) {
  LatestValue<int> cell(0);
  cell.publish(1);
  auto seen = cell.wait_newer(0, Clock::now());  // deadline already passed
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen->value, 1);
}

TEST(LatestValue, AWaiterGivesUpAtItsDeadline) {
  LatestValue<int> cell(0);
  cell.publish(1);
  auto start = Clock::now();
  EXPECT_EQ(cell.wait_newer(1, start + 30ms), std::nullopt);
  EXPECT_GE(Clock::now() - start, 30ms);
}

TEST(LatestValue, CloseWakesWaiters) {
  LatestValue<int> cell(0);
  std::jthread closer([&] {
    std::this_thread::sleep_for(20ms);
    cell.close();
  });
  EXPECT_EQ(cell.wait_newer(0, Clock::now() + 10s), std::nullopt);
}

TEST(LatestValue, ConcurrentReadersSeeWholeValues) {
  LatestValue<std::vector<int>> cell(std::vector<int>(8, 0));
  std::jthread publisher([&] {
    for (int i = 1; i <= 500; ++i) cell.publish(std::vector<int>(8, i));
  });
  std::uint64_t last = 0;
  while (last < 500) {
    auto seen = cell.read();
    EXPECT_GE(seen.version, last);
    last = seen.version;
    for (int v : *seen.value) EXPECT_EQ(v, static_cast<int>(seen.version));
  }
}

}  // namespace
}  // namespace tarnwick::support
