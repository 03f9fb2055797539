/*
 * Reads two written forms of a time into milliseconds since the Unix epoch: RFC 3339, and the five
 * words weekday, month, day, time and year. Text that does not fit gives none. The second form is
 * checked field by field, then assembled with chrono's calendar types as UTC, so the machine's
 * time zone has no say.
 */
#include "src/agents/self_report_time.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "core/model/unsigned_decimal.hpp"
#include "support/rfc3339.hpp"
#include "support/text.hpp"

namespace tarnwick::agents::self_report {
namespace {

// Lower case to match the lowercased input, and Sunday first because chrono counts Sunday as
// weekday 0.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"sun", "mon", "tue", "wed",
                                                           "thu", "fri", "sat"};
// January has index 0, hence the + 1 where the month is built.
constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};

// The position of an abbreviation in `names`, matched without regard to ASCII case.
template <std::size_t N>
std::optional<unsigned> abbreviation_index(const std::array<std::string_view, N>& names,
                                           std::string_view word) {
  // Compares whole words, so "monday" does not match "mon".
  auto it = std::find(names.begin(), names.end(), support::ascii_lowercase(word));
  if (it == names.end()) return std::nullopt;
  return static_cast<unsigned>(it - names.begin());
}

// One or two ASCII digits, at most `max`.
std::optional<unsigned> clock_field(std::string_view text, unsigned max) {
  // Limits the length as well as the value: "007" is refused although 7 would fit.
  if (text.empty() || text.size() > 2) return std::nullopt;
  auto value = core::parse_unsigned_decimal(text, max);
  // "+5" has two characters but not two digits, so a sign is refused whatever the number parser
  // makes of it.
  if (!value || text.front() == '+') return std::nullopt;
  return static_cast<unsigned>(*value);
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_epoch_ms(std::string_view text) {
  auto nanoseconds = support::parse_rfc3339(text);
  if (!nanoseconds) return std::nullopt;
  // floor rounds towards the past on both sides of the epoch; duration_cast would turn -500000 ns
  // into 0 instead of -1.
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::nanoseconds(*nanoseconds))
      .count();
}

std::optional<std::int64_t> parse_wall_clock_epoch_ms(std::string_view text) {
  using namespace std::chrono;
  std::vector<std::string> words = support::white_space_words(text);
  // Refuses a missing year as well as a zone name after it.
  if (words.size() != 5) return std::nullopt;
  auto weekday_index = abbreviation_index(kWeekdayNames, words[0]);
  auto month_index = abbreviation_index(kMonthNames, words[1]);
  auto day_number =
      core::parse_unsigned_decimal(words[2], std::numeric_limits<std::uint32_t>::max());
  if (!weekday_index || !month_index || !day_number) return std::nullopt;

  // The time as "%H:%M:%S".
  std::string_view time = words[3];
  auto first_colon = time.find(':');
  // Without a first colon this search starts at npos and finds nothing, so the one check below
  // covers both.
  auto second_colon = time.find(':', first_colon == time.npos ? time.npos : first_colon + 1);
  if (second_colon == time.npos) return std::nullopt;
  auto hour_of_day = clock_field(time.substr(0, first_colon), 23);
  // In "10:20:30" the colons are at 2 and 5, so the minutes start at 3 and take 5 - 2 - 1 = 2
  // characters.
  auto minute_of_hour =
      clock_field(time.substr(first_colon + 1, second_colon - first_colon - 1), 59);
  auto second_of_minute = clock_field(time.substr(second_colon + 1), 59);
  std::string_view year_text = words[4];
  auto year_number =
      year_text.front() == '+' ? std::nullopt : core::parse_unsigned_decimal(year_text, 9999);
  if (!hour_of_day || !minute_of_hour || !second_of_minute || !year_number) return std::nullopt;

  // The day is read as two places at most, so a day such as 123 does not read.
  year_month_day date{year(static_cast<int>(*year_number)), month(*month_index + 1),
                      day(static_cast<unsigned>(std::min<std::uint64_t>(*day_number, 255)))};
  // ok() refuses days the month lacks; 30 February 2026 would otherwise convert to 2 March.
  if (*day_number > 31 || !date.ok()) return std::nullopt;
  sys_days days(date);
  // 5 January 2026 is a Monday, so the same date with "Tue" gives none.
  if (weekday(days) != weekday(*weekday_index)) return std::nullopt;
  sys_seconds instant =
      days + hours(*hour_of_day) + minutes(*minute_of_hour) + seconds(*second_of_minute);
  return duration_cast<milliseconds>(instant.time_since_epoch()).count();
}

}  // namespace tarnwick::agents::self_report
