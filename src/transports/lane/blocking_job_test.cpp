#include "src/transports/lane/blocking_job.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/concurrency/no_new_threads.hpp"

namespace tarnwick::transports::lane {
namespace {

// When the system starts no more threads, making a job throws nothing: waiting gives the
// reason, which the lane reports as a scan, act or probe that did not complete.
TEST(BlockingJobTest, AJobWithoutAThreadAnswersWhyInsteadOfThrowing) {
  std::optional<BlockingJob<int>> job;
  {
    support::testing::NoNewThreads none;
    EXPECT_NO_THROW(job.emplace([] { return 7; }));
  }
  const auto answer = job->wait();
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("no thread could be started for it: ")) << answer.error();

  BlockingJob<int> later([] { return 7; });
  EXPECT_EQ(later.wait(), BlockingJob<int>::Answer(7));
}

}  // namespace
}  // namespace tarnwick::transports::lane
