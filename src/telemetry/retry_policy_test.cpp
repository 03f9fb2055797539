/*
 * Checks the retry policy as a plain value: the production constants, the refused multiplier, the
 * back-off formula with its limits, and the jitter source. The back-off tests pass the jitter in
 * as an argument, so their expected delays are exact; the jitter source is tested apart, by its
 * range and resolution.
 */
#include "src/telemetry/retry_policy.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick::telemetry {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(RetryPolicyTest, ProductionValues) {
  RetryPolicy policy = RetryPolicy::production();
  EXPECT_EQ(policy.base_delay(), 1s);
  EXPECT_EQ(policy.max_delay(), 30s);
  EXPECT_EQ(policy.request_allowance(), 5s);
  EXPECT_EQ(policy.budget(), 20s);
  EXPECT_EQ(policy.multiplier(), 2u);
  EXPECT_EQ(policy.max_attempts(), 3u);
}

// A multiplier of 0 would make the back-off of every later attempt divide by zero.
TEST(RetryPolicyTest, AMultiplierOfZeroIsRefusedWhereThePolicyIsBuilt) {
  RetryPolicy::Values values{.base_delay = 1s,
                             .max_delay = 30s,
                             .request_allowance = 5s,
                             .budget = 20s,
                             .multiplier = 0,
                             .max_attempts = 3};
  auto refused = RetryPolicy::try_from(values);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "a retry policy needs a multiplier of at least 1");
  // A multiplier of 1 keeps every delay at the base.
  values.multiplier = 1;
  // The same values pass once the multiplier is 1, which shows that it alone caused the refusal.
  auto steady = RetryPolicy::try_from(values);
  ASSERT_TRUE(steady.has_value());
  EXPECT_EQ(steady->backoff_delay(2, 1.0), 1s);
  // The factor stays 1 however late the attempt, so jitter 0 leaves half of the 1 s base.
  EXPECT_EQ(steady->backoff_delay(40, 0.0), 500ms);
}

TEST(RetryPolicyTest, BackoffDelay) {
  struct Case {
    const char* why;
    std::uint32_t attempt;
    double jitter;
    nanoseconds expected;
  };
  // Expected values follow d/2 + u × d/2. Attempt 2 with jitter 0.5 has d = 2 s, giving 1 s + 0.5
  // s. Attempt 6 would have d = 32 s, is cut to 30 s, and without jitter waits 15 s.
  const std::vector<Case> cases = {
      {"attempt 1 without jitter is half the base", 1, 0.0, 500ms},
      {"attempt 1 with full jitter is the base", 1, 1.0, 1s},
      {"attempt 0 counts as 1", 0, 0.0, 500ms},
      {"attempt 2 doubles", 2, 0.5, 1500ms},
      {"attempt 3", 3, 0.0, 2s},
      {"attempt 6 reaches the cap of 30 s", 6, 0.0, 15s},
      {"far attempts stay at the cap, the exponent capped", 1000, 1.0, 30s},
      {"jitter below 0 is 0", 1, -3.0, 500ms},
      {"jitter above 1 is 1", 1, 7.0, 1s},
      {"jitter that is not a number is 0", 1, std::numeric_limits<double>::quiet_NaN(), 500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(RetryPolicy::production().backoff_delay(c.attempt, c.jitter), c.expected);
  }
}

// Base times factor far exceeds the nanosecond range here, and the cap is the largest duration, so
// the cap cannot hide a product that wrapped round.
TEST(RetryPolicyTest, AHugeBaseSaturatesAndStaysWithinTheCap) {
  auto policy = RetryPolicy::try_from(
      {.base_delay = nanoseconds(std::numeric_limits<nanoseconds::rep>::max() / 2),
       .max_delay = nanoseconds::max(),
       .request_allowance = 5s,
       .budget = 20s,
       .multiplier = std::numeric_limits<std::uint32_t>::max(),
       .max_attempts = 3});
  ASSERT_TRUE(policy.has_value());
  nanoseconds delay = policy->backoff_delay(40, 1.0);
  // Half of d alone is not enough to pass: the jitter half must have been added without
  // overflowing.
  EXPECT_GT(delay, nanoseconds::max() / 2);
}

TEST(RetryPolicyTest, JitterIsAFractionOfFiftyThreeBits) {
  double low = 1.0;
  double high = 0.0;
  // The chance that 1000 uniform draws all miss the lowest twentieth is 0.95^1000, about 5 in
  // 10^23, so the spread checks below do not fail by bad luck.
  for (int i = 0; i < 1000; ++i) {
    double u = jitter_unit();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    // The cast drops any fraction, so equality holds only when u is a whole multiple of 2^-53.
    EXPECT_EQ(u * 0x1.0p53, double(std::uint64_t(u * 0x1.0p53)));
    low = std::min(low, u);
    high = std::max(high, u);
  }
  // A thousand draws spread over the whole range.
  EXPECT_LT(low, 0.05);
  EXPECT_GT(high, 0.95);
}

}  // namespace
}  // namespace tarnwick::telemetry
