#pragma once
// The order of a candidate list: most recently seen first, or by name. Used when a Drop
// or a browse freezes the session list and when a usage event describes the list.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/snapshot/session_entry.hpp"

namespace tarnwick::core {

// Milliseconds since 1970-01-01T00:00:00Z of a row's "lastSeenAt".
struct Recency {
  std::int64_t millis = 0;

  auto operator<=>(const Recency&) const = default;

  // Accepts "YYYY-MM-DD?HH:MM:SS" (separator "T", "t" or a space), an optional fraction
  // ("." or "," and at least one digit; milliseconds truncated) and a required zone ("Z",
  // "z", ±HH:MM or ±HHMM) with nothing after it. Anything else gives none.
  static std::optional<Recency> parse(std::string_view text);
};

// The day number of a proleptic Gregorian date; 1970-01-01 is day 0.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// Session id -> recency of its "lastSeenAt"; a later row with the same id wins.
using RecencyMap = std::map<std::string, std::optional<Recency>, std::less<>>;
RecencyMap recency_map(const std::vector<SessionEntry>& rows);

// A stable sort of the rows. Recent first: newer recency first, rows with a recency
// before rows without, then ascending id bytes. By name: container, title, then id,
// each by bytes.
std::vector<SessionEntry> order_candidates(std::vector<SessionEntry> rows, bool recent_first,
                                           const RecencyMap& recency);

}  // namespace tarnwick::core
