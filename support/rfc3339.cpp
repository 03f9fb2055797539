/*
 * Converts between instants and RFC 3339 text. Formatting shifts the instant by the offset and
 * splits the result into calendar and clock fields; the local variant first asks the C library for
 * the offset at that instant. Parsing walks the text from left to right at fixed positions up to
 * the seconds, then with a moving position through the optional fraction and the offset. It
 * combines the fields into nanoseconds only after all of them have been checked.
 */
#include "support/rfc3339.hpp"

#include <fmt/format.h>

#include <ctime>

namespace tarnwick::support {
namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `pos`.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  // On failure `out` may be untouched or hold a partial number, so callers read it only after
  // true.
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string format_rfc3339(WallInstant instant, seconds utc_offset) {
  // floor rounds toward the past, also before 1970: one millisecond before the epoch becomes
  // 23:59:59.999 of the previous day, where truncation toward zero would give a negative time of
  // day.
  auto local = floor<milliseconds>(instant) + utc_offset;
  auto day = floor<days>(local);
  year_month_day date{day};
  hh_mm_ss time{local - day};
  long offset_minutes = static_cast<long>(utc_offset.count() / 60);
  char sign = offset_minutes < 0 ? '-' : '+';
  // The sign is already taken, so division and remainder work on a positive number: -8 h is -480
  // minutes, written as '-', 480 / 60 = 08 and 480 % 60 = 00.
  if (offset_minutes < 0) offset_minutes = -offset_minutes;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}:{:02}",
                     static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count(),
                     sign, offset_minutes / 60, offset_minutes % 60);
}

seconds local_utc_offset(WallInstant instant) {
  std::time_t t =
      system_clock::to_time_t(time_point_cast<system_clock::duration>(floor<seconds>(instant)));
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return seconds(0);
  // tm_gmtoff counts seconds east of UTC and includes daylight saving time in force at that
  // instant.
  return seconds(local.tm_gmtoff);
}

std::string format_rfc3339_local(WallInstant instant) {
  return format_rfc3339(instant, local_utc_offset(instant));
}

Result<std::int64_t, std::string> parse_rfc3339(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return unexpected(fmt::format("\"{}\" is not an RFC 3339 time: {}", text, why));
  };
  int y, mo, d, h, mi, s;
  // Each size check stands before the index it protects, and || stops at the first failure, so
  // short text is refused without reading past its end.
  if (!digits(text, 0, 4, y) || text.size() < 5 || text[4] != '-' || !digits(text, 5, 2, mo) ||
      text.size() < 8 || text[7] != '-' || !digits(text, 8, 2, d)) {
    return fail("expected the date as YYYY-MM-DD");
  }
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) {
    return fail("expected T between date and time");
  }
  if (!digits(text, 11, 2, h) || text.size() < 14 || text[13] != ':' || !digits(text, 14, 2, mi) ||
      text.size() < 17 || text[16] != ':' || !digits(text, 17, 2, s)) {
    return fail("expected the time as HH:MM:SS");
  }
  year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // Needed before sys_days, which would carry 30 February over into March instead of failing.
  if (!date.ok()) return fail("no such date");
  if (h > 23 || mi > 59 || s > 60) return fail("no such time of day");  // 60: a leap second

  // The length of "YYYY-MM-DDTHH:MM:SS", all of it checked above.
  std::size_t pos = 19;
  std::int64_t fraction_ns = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    // The first digit is worth 100 ms, so ".5" adds 500'000'000. After nine digits the scale
    // reaches 0 and further digits add nothing.
    std::int64_t scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction_ns += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return fail("expected digits after the decimal point");
  }

  std::int64_t offset_s = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh, om;
    if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return fail("expected the offset as +HH:MM or -HH:MM");
    }
    // "+05:30" gives 19'800, which is subtracted below because local time runs ahead of UTC.
    offset_s = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return fail("expected an offset (Z, +HH:MM or -HH:MM)");
  }
  if (pos != text.size()) return fail("unexpected text after the offset");

  std::int64_t day_count = sys_days(date).time_since_epoch().count();
  // Second 60 simply carries over: 2016-12-31T23:59:60Z yields the same count as
  // 2017-01-01T00:00:00Z.
  std::int64_t secs = day_count * 86'400 + h * 3600 + mi * 60 + s - offset_s;
  std::int64_t ns;
  // Year 9999 fits as seconds but not as nanoseconds, and signed overflow would be undefined, so
  // the builtins report it. The fraction is added even before 1970: 23:59:59.5 on 1969-12-31 is -1
  // s + 0.5 s = -500'000'000.
  if (__builtin_mul_overflow(secs, std::int64_t{1'000'000'000}, &ns) ||
      __builtin_add_overflow(ns, fraction_ns, &ns)) {
    return fail("outside the supported range of years");
  }
  return ns;
}

}  // namespace tarnwick::support
