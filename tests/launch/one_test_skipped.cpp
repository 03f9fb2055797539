// A test program whose one test passes and whose other skips itself, as a test does that
// lacks a right the run does not have: for the checks of how the test main and the
// launcher tell a skip (tests/launch/skips_test.sh) and of how the test main refuses a
// filter that matches nothing (tests/launch/filters_test.sh). Not a test of its own.
#include <gtest/gtest.h>

TEST(OneTestSkipped, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(OneTestSkipped, Skips) { GTEST_SKIP() << "this run lacks\nwhat it needs"; }
