/*
 * Accepts a sweep answer whole or not at all, so a caller never sees partial counts. framed_answer
 * first reduces the output to the script's own text, which is cut into lines and checked for stray
 * characters, and sweep_digits then converts each line at the width of its field.
 */
#include "src/transports/ssh/sweep_counts.hpp"

#include <charconv>
#include <vector>

#include "src/transports/ssh/framed_answer.hpp"

namespace tarnwick::transports::ssh {
namespace {

// from_chars reports overflow as an error and otherwise stops at the first foreign character, so
// both results are checked. As a 32-bit count "4294967295" is accepted and "4294967296" gives
// none.
template <typename T>
std::optional<T> sweep_digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SweepCounts> parse_sweep(std::string_view output) {
  const auto answer = framed_answer(output);
  if (!answer) return std::nullopt;
  output = *answer;
  // Digits and line feeds only, so the text is valid UTF-8 whenever it parses.
  if (!output.ends_with('\n')) return std::nullopt;
  output.remove_suffix(1);
  // "5\n2\n840\n" loses its last line feed above and becomes three lines. With a second line feed
  // at the end, a fourth, empty line remains and the count check refuses it.
  std::vector<std::string_view> lines;
  while (true) {
    auto end = output.find('\n');
    lines.push_back(output.substr(0, end));
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  if (lines.size() != 3) return std::nullopt;
  // An empty line passes this test and is refused by sweep_digits.
  for (auto line : lines) {
    if (line.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  }
  auto removed = sweep_digits<std::uint32_t>(lines[0]);
  auto dirs = sweep_digits<std::uint32_t>(lines[1]);
  auto kib = sweep_digits<std::uint64_t>(lines[2]);
  if (!removed || !dirs || !kib) return std::nullopt;
  return SweepCounts{*removed, *dirs, *kib};
}

}  // namespace tarnwick::transports::ssh
