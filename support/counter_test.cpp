/*
 * Checks the counter and the saturating helpers at their edges: the first value after a given
 * start, the last value before the program stops, and clamping at either end of a target type.
 */
#include "support/counter.hpp"

#include <gtest/gtest.h>

namespace tarnwick::support {
namespace {

TEST(StrictCounter, CountsUpFromTheLastIssuedValue) {
  StrictCounter fresh("ids must not repeat");
  EXPECT_EQ(fresh.next(), 1u);
  EXPECT_EQ(fresh.next(), 2u);
  StrictCounter resumed("ids must not repeat", 41);
  EXPECT_EQ(resumed.next(), 42u);
}

TEST(StrictCounterDeathTest, StopsWithItsInvariantInsteadOfWrapping) {
  // One below the maximum leaves a single value to issue, so UINT64_MAX is still handed out and
  // the call after it dies.
  StrictCounter counter("snapshot revisions must strictly increase", UINT64_MAX - 1);
  EXPECT_EQ(counter.next(), UINT64_MAX);
  EXPECT_DEATH(counter.next(), "tarnwick: snapshot revisions must strictly increase");
}

TEST(Saturating, ClampsToTheTargetRange) {
  EXPECT_EQ(saturating_cast<std::uint32_t>(std::uint64_t{5'000'000'000}), UINT32_MAX);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-1), 0u);
  EXPECT_EQ(saturating_cast<std::int32_t>(std::uint64_t{UINT64_MAX}), INT32_MAX);
  EXPECT_EQ(saturating_cast<std::int8_t>(-1000), INT8_MIN);
  EXPECT_EQ(saturating_cast<std::uint16_t>(65535), 65535);
  EXPECT_EQ(saturating_add<std::uint32_t>(UINT32_MAX - 1, 5), UINT32_MAX);
  EXPECT_EQ(saturating_add<std::uint64_t>(2, 3), 5u);
}

}  // namespace
}  // namespace tarnwick::support
