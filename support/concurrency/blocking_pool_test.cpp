/*
 * Checks that answers match their jobs, that a throwing job costs only its own answer, and that
 * destruction finishes queued work.
 */
#include "support/concurrency/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace tarnwick::support {
namespace {

TEST(BlockingPool, RunsEveryJobAndAnswersEach) {
  BlockingPool pool("test-pool", 3);
  std::vector<OneShot<int>::Receiver> answers;
  for (int i = 0; i < 50; ++i) answers.push_back(pool.submit([i] { return i * i; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(answers[i].wait(), i * i);
}

// With a single worker, the 5 can only come from the thread that met the exception.
TEST(BlockingPool, AFailedJobGivesNoAnswerAndTheWorkerCarriesOn) {
  BlockingPool pool("test-pool", 1);
  auto failed = pool.submit([]() -> int { throw std::runtime_error("disk on fire"); });
  auto next = pool.submit([] { return 5; });
  EXPECT_EQ(failed.wait(), std::nullopt);
  EXPECT_EQ(next.wait(), 5);
}

TEST(BlockingPool, ShutdownFinishesQueuedWork) {
  std::atomic<int> done{0};
  {
    BlockingPool pool("test-pool", 2);
    // The receivers are dropped at once; the jobs must run even so.
    for (int i = 0; i < 20; ++i) (void)pool.submit([&] { return ++done; });
  }
  EXPECT_EQ(done, 20);
}

}  // namespace
}  // namespace tarnwick::support
