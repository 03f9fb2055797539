#include "src/telemetry/attempt_verdict.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick::telemetry {
namespace {

TEST(AttemptVerdictTest, RetryAfterValues) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> seconds;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"120", 120},
      {" +7 ", 7},          // blanks around, a plus sign
      {"\t7\t", 7},         // tabs are blanks too
      {"+", std::nullopt},  // a sign without digits
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"7s", std::nullopt},
      {"7 7", std::nullopt},
      {"++7", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},  // one past 64 bits
      {"7\x7f", std::nullopt},                 // not visible
      {"\xc2\xa0"
       "7",
       std::nullopt},  // not ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(retry_after_seconds(c.value), c.seconds);
  }
}

TEST(AttemptVerdictTest, TheFirstRetryAfterHeaderCounts) {
  platform::HttpsResponseHead head{429, {{"retry-after", "3"}, {"Retry-After", "9"}}};
  EXPECT_EQ(classify_attempt(head), (AttemptVerdict{AttemptVerdict::Kind::RetryAfter, 3}));
  head.headers.front().value = "soon";
  // An unusable first header is not replaced by a later one.
  EXPECT_EQ(classify_attempt(head), (AttemptVerdict{AttemptVerdict::Kind::Backoff, 0}));
}

}  // namespace
}  // namespace tarnwick::telemetry
