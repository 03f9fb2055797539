#pragma once
// The times agents write into their reports, as milliseconds since the Unix epoch, and
// the comparisons made on them. Pure functions.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::agents::self_report {

// Whether `later` lies more than `margin_ms` after `earlier`, computed without overflow
// for any two values.
constexpr bool more_than_after(std::int64_t later, std::int64_t earlier, std::uint64_t margin_ms) {
  return later > earlier &&
         static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier) > margin_ms;
}

// An RFC 3339 date-time with its offset; the part below a millisecond is dropped.
std::optional<std::int64_t> parse_rfc3339_epoch_ms(std::string_view text);

// A start time as ps prints it, "Mon Jan  5 10:20:30 2026": English weekday and month
// abbreviations whatever the locale, a weekday that agrees with the date, and the time
// read as UTC.
std::optional<std::int64_t> parse_wall_clock_epoch_ms(std::string_view text);

}  // namespace tarnwick::agents::self_report
