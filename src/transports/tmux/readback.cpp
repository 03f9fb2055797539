/*
 * Judges a paste by searching the captured text for the payload's lines in order, in the raw
 * capture and in a form with its rows joined, which undoes wrapping. Counting repeats that search
 * from where the last match ended. With a before-text, each form is compared with the same form of
 * it, and a payload with line feeds may also show as one more placeholder of the right size.
 */
#include "src/transports/tmux/readback.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tarnwick::transports::tmux {
namespace {

// The lines are views into the payload, which must outlive them. "a\r\nb\n" gives "a" and "b",
// "\n" gives one empty line, and an empty payload gives none. A carriage return with no line feed
// after it stays in its line.
std::vector<std::string_view> payload_lines(std::string_view payload) {
  std::vector<std::string_view> lines;
  while (!payload.empty()) {
    std::size_t end = payload.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(payload);
      break;
    }
    std::string_view line = payload.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    payload.remove_prefix(end + 1);
  }
  return lines;
}

// Where the in-order match of the lines starting at `from` ends; none when some line is
// missing.
std::optional<std::size_t> match_end(std::string_view haystack,
                                     const std::vector<std::string_view>& lines, std::size_t from) {
  std::size_t position = from;
  for (std::string_view line : lines) {
    if (line.empty()) continue;
    // Taking the earliest match is enough, since it leaves the most text for the lines that
    // follow.
    std::size_t found = haystack.find(line, position);
    if (found == std::string_view::npos) return std::nullopt;
    position = found + line.size();
  }
  return position;
}

std::string_view trim_blanks_end(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}
std::string_view trim_blanks(std::string_view text) {
  text = trim_blanks_end(text);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

bool lines_in_order(std::string_view haystack, std::string_view payload) {
  return match_end(haystack, payload_lines(payload), 0).has_value();
}

std::size_t lines_in_order_count(std::string_view haystack, std::string_view payload) {
  auto lines = payload_lines(payload);
  std::size_t count = 0;
  std::size_t from = 0;
  // For "a\nb" in "a\nb\na\n" the first match ends at 3; from there an "a" is found but no "b", so
  // the count is 1.
  while (auto end = match_end(haystack, lines, from)) {
    ++count;
    if (*end == from) break;  // nothing but empty lines: the match does not move
    from = *end;
  }
  return count;
}

std::string joined_rows(std::string_view text) {
  std::string joined;
  bool first = true;
  while (true) {
    std::size_t end = text.find('\n');
    std::string_view row = text.substr(0, end);
    // Nothing is put between the rows, so "pa \n    th" becomes "path".
    joined += first ? trim_blanks_end(row) : trim_blanks(row);
    first = false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return joined;
}

std::string readback_window_start(std::string_view payload) {
  // tmux takes a number it cannot read as no "-S" at all (the visible screen only).
  constexpr std::size_t kFurthest = 2'147'483'647;
  return "-" + std::to_string(std::min(payload.size(), kFurthest));
}

bool readback_shows(std::string_view readback, std::string_view payload,
                    const std::optional<std::string>& before) {
  // An empty payload has no lines, and match_end would succeed for it on whatever text it is
  // given, so it is refused first.
  if (payload.empty()) return false;
  std::string joined = joined_rows(readback);
  if (!before) return lines_in_order(readback, payload) || lines_in_order(joined, payload);

  // The payload must appear more often than before, in the raw or in the joined form.
  if (lines_in_order_count(readback, payload) > lines_in_order_count(*before, payload)) return true;
  if (lines_in_order_count(joined, payload) > lines_in_order_count(joined_rows(*before), payload)) {
    return true;
  }
  // The placeholder's line number is compared with the line feeds, not the lines: "a\nb\nc" has
  // two and matches "+2 lines]".
  auto line_feeds = static_cast<std::uint64_t>(std::count(payload.begin(), payload.end(), '\n'));
  if (line_feeds == 0) return false;
  return CollapsedPaste::count_in(line_feeds, readback) >
         CollapsedPaste::count_in(line_feeds, *before);
}

std::optional<std::string_view> skip_digits(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  return text.substr(digits);
}

std::size_t CollapsedPaste::count_in(std::uint64_t line_count, std::string_view text) {
  constexpr std::string_view kOpening = "[Pasted text #";
  std::size_t count = 0;
  std::size_t at = text.find(kOpening);
  while (at != std::string_view::npos) {
    std::string_view rest = text.substr(at + kOpening.size());
    auto after_number = skip_digits(rest);
    if (after_number && after_number->starts_with(" +")) {
      std::string_view lines = after_number->substr(2);
      auto after_lines = skip_digits(lines);
      std::uint64_t value = 0;
      if (after_lines && after_lines->starts_with(" lines]")) {
        // For "02 lines]" the rest after the digits is 7 characters long, so the first 9 - 7 = 2
        // are the number, read as 2. A number too large for 64 bits sets an error and is not
        // counted.
        std::string_view digits = lines.substr(0, lines.size() - after_lines->size());
        auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (parsed.ec == std::errc() && value == line_count) ++count;
      }
    }
    // Goes on right after this opening, not after a whole placeholder, so a complete one that
    // starts inside a broken one is still found.
    at = text.find(kOpening, at + kOpening.size());
  }
  return count;
}

}  // namespace tarnwick::transports::tmux
