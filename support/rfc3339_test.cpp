/*
 * Checks time stamp formatting and parsing separately, then together as a round trip, and finally
 * a fake clock that prints through the same format. Instants are given as nanosecond counts from
 * the epoch, so expected values do not depend on the code under test. One test changes the TZ
 * variable, which the whole process shares, and puts it back before it ends.
 */
#include "support/rfc3339.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tarnwick::support {
namespace {

using namespace std::chrono;

// The tick of system_clock depends on the standard library and may be coarser than a nanosecond, a
// conversion that chrono performs only with an explicit cast.
WallInstant at_ns(std::int64_t ns) {
  return WallInstant(duration_cast<system_clock::duration>(nanoseconds(ns)));
}

TEST(FormatRfc3339, WritesMillisecondsAndANumericOffset) {
  // 2026-12-13T19:20:56.123456789Z
  const std::int64_t ns = 1'797'189'656'123'456'789;
  EXPECT_EQ(format_rfc3339(at_ns(ns), seconds(0)), "2026-12-13T19:20:56.123+00:00");
  // This offset carries the date past midnight, so the day must be computed after the shift.
  EXPECT_EQ(format_rfc3339(at_ns(ns), hours(5) + minutes(30)), "2026-12-14T00:50:56.123+05:30");
  EXPECT_EQ(format_rfc3339(at_ns(ns), -hours(8)), "2026-12-13T11:20:56.123-08:00");
  EXPECT_EQ(format_rfc3339(at_ns(-1'000'000), seconds(0)), "1969-12-31T23:59:59.999+00:00");
  // 2000 is divisible by 400 and so has a 29 February.
  EXPECT_EQ(format_rfc3339(at_ns(951'782'400'000'000'000), seconds(0)),
            "2000-02-29T00:00:00.000+00:00");
}

TEST(FormatRfc3339, LocalTimeUsesTheZoneOffset) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. The pointer itself is later
  // tested only for null, to tell an unset TZ from an empty one.
  std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  // localtime_r is not required to reread TZ, so the change is announced here.
  tzset();
  // 2026-07-01T12:00:00Z is 08:00 in summer time, 2026-01-01T12:00:00Z is 07:00.
  EXPECT_EQ(format_rfc3339_local(at_ns(1'782'907'200'000'000'000)),
            "2026-07-01T08:00:00.000-04:00");
  EXPECT_EQ(format_rfc3339_local(at_ns(1'767'268'800'000'000'000)),
            "2026-01-01T07:00:00.000-05:00");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Without this, later tests in the process could still see the New York zone.
  tzset();
}

TEST(ParseRfc3339, ReadsFractionsAndOffsets) {
  struct Case {
    const char* text;
    std::int64_t ns;
  };
  // The first five all name the epoch, with varying separators and offsets. The thirteen-digit
  // fraction must equal the nine-digit one, since the extra digits are dropped.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01t00:00:00z", 0},
      {"1970-01-01 00:00:00+00:00", 0},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1969-12-31T19:00:00-05:00", 0},
      {"2026-12-13T19:20:56.123+00:00", 1'797'189'656'123'000'000},
      {"2026-12-13T19:20:56.123456789Z", 1'797'189'656'123'456'789},
      {"2026-12-13T19:20:56.1234567891234Z", 1'797'189'656'123'456'789},
      {"2026-12-14T00:50:56.1+05:30", 1'797'189'656'100'000'000},
      {"1969-12-31T23:59:59.5Z", -500'000'000},
      {"2016-12-31T23:59:60Z", 1'483'228'800'000'000'000},  // a leap second
  };
  for (const Case& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    // The streamed operands are evaluated only when the assertion fails, so error() is not called
    // on a Result that holds a value, which would stop the program.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.ns) << c.text;
  }
}

TEST(ParseRfc3339, RefusesWhatIsNotATime) {
  // Most entries are near misses of a valid text: 2026 has no 29 February, "+0100" lacks its
  // colon, and one ends in a space. Year 9999 is a proper date that does not fit in 64-bit
  // nanoseconds.
  for (const char* bad :
       {"", "2026-12-13", "2026-12-13T19:20:56", "2026-12-13T19:20:56.Z", "2026-13-01T00:00:00Z",
        "2026-02-29T00:00:00Z", "2026-12-13T24:00:00Z", "2026-12-13T19:60:00Z",
        "2026-12-13T19:20:61Z", "2026-12-13T19:20:56+0100", "2026-12-13T19:20:56+24:00",
        "2026-12-13T19:20:56Z ", "26-12-13T19:20:56Z", "2026-12-13X19:20:56Z",
        "2026-1-13T19:20:56Z", "9999-12-31T23:59:59Z", "2026-12-13T19:20:56.123+00:00x"}) {
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
  }
  EXPECT_EQ(parse_rfc3339("2026-02-30T00:00:00Z").error(),
            "\"2026-02-30T00:00:00Z\" is not an RFC 3339 time: no such date");
}

TEST(Rfc3339, FormattedTextParsesBackToTheSameMillisecond) {
  // All are whole milliseconds, because formatting drops anything finer. The negative one is
  // 1969-12-30T23:59:59.877 in UTC.
  for (std::int64_t ns : {std::int64_t{0}, std::int64_t{1'797'189'656'123'000'000},
                          std::int64_t{-86'400'123'000'000}}) {
    for (seconds offset : {seconds(0), seconds(3600 * 14), -seconds(3600 * 12 + 45 * 60)}) {
      auto parsed = parse_rfc3339(format_rfc3339(at_ns(ns), offset));
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, ns);
    }
  }
}

TEST(FakeClock, MovesOnlyWhenTold) {
  FakeClock clock(at_ns(0), hours(1));
  auto mono = clock.monotonic_now();
  EXPECT_EQ(clock.now(), "1970-01-01T01:00:00.000+01:00");
  clock.advance(milliseconds(1500));
  EXPECT_EQ(clock.now(), "1970-01-01T01:00:01.500+01:00");
  // Only the difference is compared, so the test assumes nothing about where the monotonic clock
  // starts.
  EXPECT_EQ(clock.monotonic_now() - mono, milliseconds(1500));
}

}  // namespace
}  // namespace tarnwick::support
