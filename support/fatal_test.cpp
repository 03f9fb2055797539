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

}  // namespace
}  // namespace tarnwick::support
