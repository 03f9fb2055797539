/*
 * Parses the time a session was last seen into UTC milliseconds and sorts session rows by it or by
 * name. Rows are first turned into a map from id to recency, and the sort then looks each id up
 * there, so it parses no text while comparing. Text that does not parse gives no recency and does
 * not stop the sort.
 */
#include "core/actor/scans/candidate_order.hpp"

#include <algorithm>

namespace tarnwick::core {
namespace {

// Unlike std::isdigit, this does not depend on the locale and is defined for negative char values.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of `count` digits at `at`, or none when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The zone at the end of the text, as seconds east of UTC; none when malformed.
std::optional<std::int64_t> zone_offset(std::string_view zone) {
  if (zone == "Z" || zone == "z") return 0;
  if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
  std::optional<int> hours;
  std::optional<int> minutes;
  // The length picks the form: +02:00 has six characters, +0200 five. "+2:00" also has five, but
  // its "2:" is not two digits, so it is refused below.
  if (zone.size() == 6 && zone[3] == ':') {
    hours = digits(zone, 1, 2);
    minutes = digits(zone, 4, 2);
  } else if (zone.size() == 5) {
    hours = digits(zone, 1, 2);
    minutes = digits(zone, 3, 2);
  }
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  std::int64_t seconds = *hours * 3600 + *minutes * 60;
  return zone[0] == '-' ? -seconds : seconds;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Integer division rounds toward zero, so negative years are shifted first: year -1 gives era -1
  // and year_of_era 399, never a negative one.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t shifted_month = month <= 2 ? month + 9 : month - 3;
  // Years start in March here, which puts the leap day last. The fraction gives the days before
  // the month: 0 for March, 31 for April, 61 for May.
  const std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 146097 is the number of days in 400 years, and 719468 moves day 0 from 1 March of year 0 to
  // 1970-01-01.
  return era * 146097 + day_of_era - 719468;
}

std::optional<Recency> Recency::parse(std::string_view text) {
  // Nineteen characters of date and time plus at least one of zone; the fixed indexes below, up to
  // text[19], rely on this.
  if (text.size() < 20) return std::nullopt;
  auto year = digits(text, 0, 4);
  auto month = digits(text, 5, 2);
  auto day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2);
  auto minute = digits(text, 14, 2);
  auto second = digits(text, 17, 2);
  const char separator = text[10];
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (separator != 'T' && separator != 't' && separator != ' ') || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }

  std::size_t at = 19;
  std::int64_t millis = 0;
  if (text[at] == '.' || text[at] == ',') {
    ++at;
    const std::size_t first = at;
    while (at < text.size() && is_digit(text[at])) {
      // Digits past the third are skipped but not added, so a long fraction cannot overflow.
      if (at - first < 3) millis = millis * 10 + (text[at] - '0');
      ++at;
    }
    const std::size_t count = at - first;
    if (count == 0) return std::nullopt;
    // Scales short fractions: ".5" reads as 5 and becomes 500.
    for (std::size_t i = count; i < 3; ++i) millis *= 10;
  }
  auto offset = zone_offset(text.substr(at));
  if (!offset) return std::nullopt;

  // The offset is east of UTC and so is subtracted: 12:00 at +02:00 is 10:00 UTC.
  const std::int64_t seconds =
      days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
      *hour * 3600 + *minute * 60 + *second - *offset;
  return Recency{seconds * 1000 + millis};
}

RecencyMap recency_map(const std::vector<SessionEntry>& rows) {
  RecencyMap map;
  for (const auto& row : rows) map.insert_or_assign(row.key.id, Recency::parse(row.last_seen_at));
  return map;
}

std::vector<SessionEntry> order_candidates(std::vector<SessionEntry> rows, bool recent_first,
                                           const RecencyMap& recency) {
  auto recency_of = [&](const SessionEntry& row) -> std::optional<Recency> {
    auto found = recency.find(row.key.id);
    return found == recency.end() ? std::nullopt : found->second;
  };
  if (recent_first) {
    std::stable_sort(rows.begin(), rows.end(), [&](const SessionEntry& a, const SessionEntry& b) {
      auto ra = recency_of(a);
      auto rb = recency_of(b);
      if (ra && rb && *ra != *rb) return *ra > *rb;
      // Without this rule, a row with a recency and one without would be ordered by id, and the
      // comparison would not be consistent across three rows.
      if (ra.has_value() != rb.has_value()) return ra.has_value();
      return a.key.id < b.key.id;
    });
  } else {
    std::stable_sort(rows.begin(), rows.end(), [](const SessionEntry& a, const SessionEntry& b) {
      if (a.container != b.container) return a.container < b.container;
      if (a.title != b.title) return a.title < b.title;
      return a.key.id < b.key.id;
    });
  }
  return rows;
}

}  // namespace tarnwick::core
