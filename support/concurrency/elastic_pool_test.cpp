#include "support/concurrency/elastic_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

namespace tarnwick::support {
namespace {

using namespace std::chrono_literals;

// Tasks that block until every one of them has started: with a fixed pool smaller than
// the count this would never finish.
TEST(ElasticPoolTest, BlockedTasksNeverStarveLaterOnes) {
  constexpr int kTasks = 12;
  std::latch all_started(kTasks);
  std::atomic<int> finished{0};
  {
    ElasticPool pool("elastic-test");
    for (int i = 0; i < kTasks; ++i) {
      ASSERT_TRUE(pool.spawn([&] {
        all_started.arrive_and_wait();
        finished.fetch_add(1);
      }));
    }
  }
  EXPECT_EQ(finished.load(), kTasks);
}

TEST(ElasticPoolTest, IdleWorkersAreReused) {
  ElasticPool pool("elastic-reuse");
  for (int i = 0; i < 20; ++i) {
    std::latch done(1);
    ASSERT_TRUE(pool.spawn([&] { done.count_down(); }));
    done.wait();
    // Time for the worker to wait again before the next spawn.
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(pool.workers(), 3u);
}

TEST(ElasticPoolTest, AClosedPoolTakesNoTaskButRunsWhatWasQueued) {
  std::atomic<int> ran{0};
  {
    ElasticPool pool("elastic-close");
    ASSERT_TRUE(pool.spawn([&] {
      std::this_thread::sleep_for(20ms);
      ran.fetch_add(1);
    }));
    pool.close();
    EXPECT_FALSE(pool.spawn([&] { ran.fetch_add(10); }));
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace tarnwick::support
