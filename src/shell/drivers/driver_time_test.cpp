// The real waits: a sleep on the steady clock that a stop request ends early.

#include "src/shell/drivers/driver_time.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SteadyWaits, SleepsUntilTheInstantUnlessStopped) {
  const SteadyWaits waits;
  std::stop_source never;
  const auto start = Clock::now();
  EXPECT_TRUE(waits.sleep_until(start - 1s, never.get_token()));
  EXPECT_TRUE(waits.sleep_until(start + 20ms, never.get_token()));
  EXPECT_GE(Clock::now(), start + 20ms);

  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_FALSE(waits.sleep_until(Clock::now() + 1h, stop.get_token()));
}

}  // namespace
}  // namespace tarnwick::shell
