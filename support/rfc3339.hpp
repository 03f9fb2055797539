#pragma once
// RFC 3339 time stamps.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::support {

// "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM": the instant seen at `utc_offset` from UTC, with
// milliseconds (truncated) and the offset written as digits, never as "Z".
std::string format_rfc3339(WallInstant instant, std::chrono::seconds utc_offset);
// The same in the process's local time zone at that instant.
std::string format_rfc3339_local(WallInstant instant);
// The local time zone's offset from UTC at that instant.
std::chrono::seconds local_utc_offset(WallInstant instant);

// Reads "date T time offset", where the separator may also be "t" or a space, the
// seconds may carry a fraction of any length (digits past nanoseconds are dropped), and
// the offset is "Z", "z" or ±HH:MM. Returns nanoseconds since 1970-01-01T00:00:00Z, or a
// message saying what is wrong. Instants outside the range of a signed 64-bit
// nanosecond count (about the years 1678 to 2261) are refused.
Result<std::int64_t, std::string> parse_rfc3339(std::string_view text);

}  // namespace tarnwick::support
