/*
 * Checks the exact text on standard error, for plain lines and for a process that is stopping.
 */
#include "support/fatal.hpp"

#include <gtest/gtest.h>

namespace tarnwick::support {
namespace {

TEST(Diag, WritesOnePrefixedLinePerCall) {
  testing::internal::CaptureStderr();
  diag("first\nsecond\r\nthird");
  diag("scan done", "tarnwick/ssh: ");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick: first second  third\ntarnwick/ssh: scan done\n");
}

TEST(FatalDeathTest, RunsTheHookAfterItsLineAndBeforeStopping) {
  // The block runs in a child process, so the hook set there is not left behind for later tests.
  EXPECT_DEATH(
      {
        set_before_fatal_abort([] { diag("the hook ran"); });
        fatal("broken invariant");
      },
      "tarnwick: broken invariant\ntarnwick: the hook ran\n");
}

}  // namespace
}  // namespace tarnwick::support
