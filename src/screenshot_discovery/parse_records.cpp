/*
 * Splits the query output at NUL bytes, cuts each piece into a path and a date text, and reads the
 * date by hand. The take helpers share one convention: what they match is removed from the front
 * of the caller's view, so parse_query_date is a left-to-right chain that gives up at the first
 * mismatch. take_offset may already have consumed part of the view when it fails, so its caller
 * must not go on with that text.
 */
#include "src/screenshot_discovery/parse_records.hpp"

#include <chrono>

#include "support/text.hpp"

namespace tarnwick::screenshot_discovery {
namespace {

constexpr std::string_view kDateSeparator = "   kMDItemContentCreationDate = ";

// Reads exactly `width` ASCII digits from the front of `text`.
std::optional<int> take_digits(std::string_view& text, std::size_t width) {
  if (text.size() < width) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // The view moves only once the whole field is accepted, so a failed call leaves it as it was.
  text.remove_prefix(width);
  return value;
}

bool take(std::string_view& text, char expected) {
  if (text.empty() || text.front() != expected) return false;
  text.remove_prefix(1);
  return true;
}

// A run of one or more white-space characters, as a space in the format matches.
bool take_space(std::string_view& text) {
  const std::string_view rest = support::trim_white_space_start(text);
  if (rest.size() == text.size()) return false;
  text = rest;
  return true;
}

// "+HHMM" or "+HH:MM" (or "-"), as seconds east of UTC.
std::optional<int> take_offset(std::string_view& text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
  const int sign = text.front() == '-' ? -1 : 1;
  text.remove_prefix(1);
  const auto hours = take_digits(text, 2);
  if (!hours) return std::nullopt;
  // The result is ignored because the colon is optional: "+0530" and "+05:30" both give 5 * 3600 +
  // 30 * 60 = 19800.
  take(text, ':');
  const auto minutes = take_digits(text, 2);
  if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return sign * (*hours * 3600 + *minutes * 60);
}

}  // namespace

std::optional<support::WallInstant> parse_query_date(std::string_view raw) {
  if (raw == "(null)" || !support::is_valid_utf8(raw)) return std::nullopt;
  std::string_view text = support::trim_white_space(raw);
  const auto year = take_digits(text, 4);
  if (!year || !take(text, '-')) return std::nullopt;
  const auto month = take_digits(text, 2);
  if (!month || !take(text, '-')) return std::nullopt;
  const auto day = take_digits(text, 2);
  if (!day || !take_space(text)) return std::nullopt;
  const auto hour = take_digits(text, 2);
  if (!hour || !take(text, ':')) return std::nullopt;
  const auto minute = take_digits(text, 2);
  if (!minute || !take(text, ':')) return std::nullopt;
  const auto second = take_digits(text, 2);
  if (!second || !take_space(text)) return std::nullopt;
  const auto offset = take_offset(text);
  // White space at the end was trimmed at the start, so anything left here is extra text and
  // refuses the date.
  if (!offset || !text.empty()) return std::nullopt;

  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // take_digits bounds only the width, so ranges are checked here: 2026-02-30 is not ok(), and a
  // leap second of 60 is refused.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::chrono::sys_seconds local = std::chrono::sys_days(date) + std::chrono::hours(*hour) +
                                         std::chrono::minutes(*minute) +
                                         std::chrono::seconds(*second);
  // A zone east of UTC is ahead of it, so its offset is subtracted: 13:07:09 +0200 becomes
  // 11:07:09.
  return support::WallInstant(local - std::chrono::seconds(*offset));
}

std::vector<RawRecord> parse_records(std::string_view output) {
  std::vector<RawRecord> records;
  while (!output.empty()) {
    const std::size_t end = output.find('\0');
    const std::string_view piece = output.substr(0, end);
    // The last piece may lack its NUL. Then npos + 1 would wrap to 0, nothing would be removed and
    // the loop would never end.
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (piece.empty()) continue;
    const std::size_t separator = piece.rfind(kDateSeparator);
    if (separator == std::string_view::npos) {
      records.push_back(RawRecord{std::filesystem::path(std::string(piece)), std::nullopt});
      continue;
    }
    // A date that does not parse still leaves a record, without a date, and resolve then takes the
    // time from the file.
    records.push_back(RawRecord{std::filesystem::path(std::string(piece.substr(0, separator))),
                                parse_query_date(piece.substr(separator + kDateSeparator.size()))});
  }
  return records;
}

}  // namespace tarnwick::screenshot_discovery
