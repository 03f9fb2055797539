/*
 * Checks how status words, versions and times are read, and how far ahead of now a report may lie.
 * The cases sit mostly at the edges: the last accepted value beside the first refused one, and the
 * extremes of 64-bit times. The wall-clock test changes the TZ variable of the whole process for a
 * moment and then puts it back, so nothing that depends on the time zone should run beside it.
 */
#include "src/agents/self_report.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <limits>

#include "src/agents/self_report_test_support.hpp"
#include "src/agents/self_report_time.hpp"
#include "src/agents/semantic_version.hpp"

namespace tarnwick::agents {
namespace {

// The ends of the range, used where subtracting one time from the other would overflow.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

TEST(FromAgentWord, OnlyTheThreeWordsExactly) {
  EXPECT_EQ(from_agent_word("idle"), SelfReportStatus::Idle);
  EXPECT_EQ(from_agent_word("busy"), SelfReportStatus::Busy);
  EXPECT_EQ(from_agent_word("waiting"), SelfReportStatus::Waiting);
  // Nothing is trimmed or lowercased first, so a capital or a single blank is enough to refuse a
  // word.
  for (const char* other : {"Busy", " idle", "idle ", "", "working"}) {
    EXPECT_EQ(from_agent_word(other), std::nullopt) << other;
  }
}

// `want` is a whole outcome, so a report that stays present must also keep its time, status and
// source.
struct FutureCase {
  const char* why;
  SelfReportOutcome outcome;
  std::int64_t now_ms;
  SelfReportOutcome want;
};

TEST(PresentUnlessInTheFuture, AllowsAtMostOneSecondAhead) {
  // Status and source are fixed because the time alone decides.
  auto busy_at = [](std::optional<std::int64_t> at) {
    return SelfReportOutcome{Present{at, SelfReportStatus::Busy, SelfReportSource::ClaudeRoster}};
  };
  const SelfReportOutcome in_the_future{Absent{SelfReportAbsence::InTheFuture}};
  const FutureCase cases[] = {
      {"1000 ms ahead is still present", busy_at(11000), 10000, busy_at(11000)},
      {"1001 ms ahead is not", busy_at(11001), 10000, in_the_future},
      {"any time behind", busy_at(kInt64Min), 10000, busy_at(kInt64Min)},
      {"no time", busy_at(std::nullopt), 10000, busy_at(std::nullopt)},
      {"extremes do not overflow", busy_at(kInt64Max), kInt64Min, in_the_future},
      {"an absence stays",
       {Absent{SelfReportAbsence::Stale}},
       0,
       {Absent{SelfReportAbsence::Stale}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.outcome.present_unless_in_the_future(c.now_ms), c.want) << c.why;
  }
}

TEST(SemanticVersion, ParsesMajorMinorAndTheLeadingDigitsOfThePatch) {
  struct Case {
    const char* text;
    std::optional<SemanticVersion> want;
  };
  // White space around the text and a plus sign before the major number are accepted. The patch
  // needs a digit at its start and ignores what follows its digits: "119-beta.2" reads as 119.
  // 4294967295 is the largest 32-bit value; one more is refused, not wrapped.
  const Case cases[] = {
      {"2.1.119", SemanticVersion{2, 1, 119}},
      {"2.1.119-beta.2", SemanticVersion{2, 1, 119}},
      {" +2.1.7 \n", SemanticVersion{2, 1, 7}},
      {"4294967295.0.0", SemanticVersion{4294967295u, 0, 0}},
      {"2.1", std::nullopt},
      {"2.x.5", std::nullopt},
      {"2.1.beta", std::nullopt},
      {"2.1.+5", std::nullopt},
      {"4294967296.0.0", std::nullopt},
      {"-2.1.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SemanticVersion::parse(c.text), c.want) << c.text;
  EXPECT_LT(SemanticVersion(2, 1, 118), SemanticVersion(2, 1, 119));
  // Minor outranks patch: 500 does not lift 2.0 above 2.1.
  EXPECT_LT(SemanticVersion(2, 0, 500), SemanticVersion(2, 1, 0));
  EXPECT_LT(SemanticVersion(1, 99, 999), SemanticVersion(2, 0, 0));
}

TEST(ParseRfc3339EpochMs, GivesUtcMillisecondsWithoutTheFraction) {
  EXPECT_EQ(self_report::parse_rfc3339_epoch_ms("2026-01-05T10:20:30.1239Z"), 1767608430123);
  // The offset is taken off: 11:20:30 at +01:00 is 10:20:30 UTC.
  EXPECT_EQ(self_report::parse_rfc3339_epoch_ms("2026-01-05T11:20:30+01:00"), 1767608430000);
  // Half a millisecond before the epoch rounds down to -1, not up to 0.
  EXPECT_EQ(self_report::parse_rfc3339_epoch_ms("1969-12-31T23:59:59.9995Z"), -1);
  EXPECT_EQ(self_report::parse_rfc3339_epoch_ms("2026-01-05T10:20:30"), std::nullopt);
  EXPECT_EQ(self_report::parse_rfc3339_epoch_ms("yesterday"), std::nullopt);
}

TEST(ParseWallClockEpochMs, ReadsPsStartTimesAsUtc) {
  // 2026-01-05 was a Monday; 10:20:30 UTC that day is 1767608430 s after the epoch.
  constexpr std::int64_t kMonday = 1767608430000;
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  // Letter case and extra blanks do not matter, but all five words must be there, the date must
  // exist and its weekday must agree.
  const Case cases[] = {
      {"Mon Jan  5 10:20:30 2026", kMonday},  // ps pads the day with a blank
      {"Mon Jan 5 10:20:30 2026", kMonday},
      {" mon JAN 05  10:20:30 2026\n", kMonday},
      {"Sat Feb 29 00:00:00 2020", 1582934400000},
      {"Tue Jan  5 10:20:30 2026", std::nullopt},  // the weekday disagrees with the date
      {"Mon Jan  5 10:20:30", std::nullopt},
      {"Mon Jan  5 10:20:30 2026 UTC", std::nullopt},
      {"Monday January 5 10:20:30 2026", std::nullopt},
      {"Thu Feb 30 10:20:30 2026", std::nullopt},
      {"Mon Jan 105 10:20:30 2026", std::nullopt},
      {"Mon Jan  5 24:00:00 2026", std::nullopt},
      {"Mon Jan  5 10:20 2026", std::nullopt},
      {"Mon Jan x5 10:20:30 2026", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(self_report::parse_wall_clock_epoch_ms(c.text), c.want) << c.text;
  }

  // The machine's time zone plays no part.
  const char* saved = getenv("TZ");
  // Copied, because setenv and unsetenv may invalidate the pointer that getenv returned.
  std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  // Auckland is 13 hours ahead of UTC in January, so a reading in local time would miss kMonday
  // clearly.
  setenv("TZ", "Pacific/Auckland", 1);
  tzset();
  EXPECT_EQ(self_report::parse_wall_clock_epoch_ms("Mon Jan  5 10:20:30 2026"), kMonday);
  // Reached even if the check above fails, since EXPECT_EQ does not leave the test; a variable
  // that was unset before is unset again.
  previous ? setenv("TZ", previous->c_str(), 1) : unsetenv("TZ");
  tzset();
}

TEST(MoreThanAfter, ComparesWithoutOverflow) {
  // The limit itself is not "more": 3000 lies exactly 2000 after 1000, 3001 lies beyond.
  EXPECT_FALSE(self_report::more_than_after(3000, 1000, 2000));
  EXPECT_TRUE(self_report::more_than_after(3001, 1000, 2000));
  EXPECT_FALSE(self_report::more_than_after(1000, 3001, 2000));
  // The distance here is 2^64 - 1, which no signed 64-bit difference can hold.
  EXPECT_TRUE(self_report::more_than_after(kInt64Max, kInt64Min, 2000));
  EXPECT_FALSE(self_report::more_than_after(kInt64Min, kInt64Max, 2000));
}

}  // namespace
}  // namespace tarnwick::agents
