#include "support/concurrency/elastic_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>

#include "support/concurrency/no_new_threads.hpp"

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
      ASSERT_EQ(ElasticPool::Start::Started, pool.spawn([&] {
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
    ASSERT_EQ(ElasticPool::Start::Started, pool.spawn([&] { done.count_down(); }));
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
    ASSERT_EQ(ElasticPool::Start::Started, pool.spawn([&] {
      std::this_thread::sleep_for(20ms);
      ran.fetch_add(1);
    }));
    pool.close();
    EXPECT_EQ(pool.spawn([&] { ran.fetch_add(10); }), ElasticPool::Start::Closed);
  }
  EXPECT_EQ(ran.load(), 1);
}

// A gate the tasks of a test wait at until it opens; it counts how many wait at once.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    most_ = std::max(most_, waiting_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Whether `count` wait at once before the deadline.
  bool reaches(int count, std::chrono::seconds deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return waiting_ >= count; });
  }
  int most() {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
  int most_ = 0;
};

// Past the cap no thread is added: the other tasks wait in order and run once workers
// are free.
TEST(ElasticPoolTest, BeyondTheCapTasksWaitForAWorker) {
  Gate gate;
  std::atomic<int> finished{0};
  {
    ElasticPool pool("elastic-cap", {.max_workers = 4, .idle_for = 10s});
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(pool.spawn([&] {
        gate.pass();
        finished.fetch_add(1);
      }),
                ElasticPool::Start::Started);
    }
    ASSERT_TRUE(gate.reaches(4, 10s));
    EXPECT_EQ(pool.workers(), 4u);
    gate.open();
  }
  EXPECT_EQ(finished.load(), 12);
  EXPECT_EQ(gate.most(), 4);
}

TEST(ElasticPoolTest, AWorkerIdleForAWhileEnds) {
  ElasticPool pool("elastic-idle", {.max_workers = 4, .idle_for = 50ms});
  for (int round = 0; round < 2; ++round) {
    std::latch done(1);
    ASSERT_EQ(pool.spawn([&] { done.count_down(); }), ElasticPool::Start::Started);
    done.wait();
    for (int i = 0; i < 1000 && pool.workers() > 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool.workers(), 0u) << "round " << round;
  }
}

// A thread that cannot be started leaves the task to a worker that runs; with none, the
// task is refused as such, not as a closed pool.
TEST(ElasticPoolTest, WithoutANewThreadATaskWaitsForARunningWorkerOrIsRefused) {
  std::atomic<int> ran{0};
  {
    ElasticPool pool("elastic-nothread");
    Gate gate;
    ASSERT_EQ(pool.spawn([&] { gate.pass(); }), ElasticPool::Start::Started);
    ASSERT_TRUE(gate.reaches(1, 10s));
    {
      support::testing::NoNewThreads none;
      EXPECT_EQ(pool.spawn([&] { ran.fetch_add(1); }), ElasticPool::Start::Started);
    }
    EXPECT_EQ(pool.workers(), 1u);
    gate.open();
  }
  EXPECT_EQ(ran.load(), 1);

  {
    ElasticPool empty("elastic-empty");
    {
      support::testing::NoNewThreads none;
      EXPECT_EQ(empty.spawn([&] { ran.fetch_add(10); }), ElasticPool::Start::NoThread);
    }
    EXPECT_EQ(empty.spawn([&] { ran.fetch_add(100); }), ElasticPool::Start::Started);
  }
  EXPECT_EQ(ran.load(), 101);
}

}  // namespace
}  // namespace tarnwick::support
