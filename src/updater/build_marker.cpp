/*
 * Builds marker prefixes at run time and scans an executable's bytes for the values behind them.
 * The scan keeps the first value and compares each later one with it. A conflict is only noted, so
 * that the scan goes on and an occurrence without a value still decides the refusal.
 */
#include "src/updater/build_marker.hpp"

#include <algorithm>
#include <functional>
#include <optional>

namespace tarnwick::updater {

namespace {

// The product word alone, without a terminating NUL, so that no complete prefix is
// ever part of the program's constant data.
constexpr char kProductWord[8] = {'T', 'A', 'R', 'N', 'W', 'I', 'C', 'K'};

// "=" is not a value character, so a prefix directly followed by itself yields its own name as a
// value.
bool is_marker_value_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '_';
}

}  // namespace

std::string marker_prefix(std::string_view name) {
  // The array has no NUL, so its size must be passed.
  std::string prefix(kProductWord, sizeof kProductWord);
  prefix += '_';
  prefix += name;
  prefix += '=';
  return prefix;
}

Verified<std::string> marker(std::string_view executable, std::string_view prefix) {
  std::optional<std::string_view> found;
  bool conflicting = false;
  if (!prefix.empty()) {
    const std::boyer_moore_horspool_searcher searcher(prefix.begin(), prefix.end());
    auto at = executable.begin();
    while (true) {
      at = std::search(at, executable.end(), searcher);
      if (at == executable.end()) break;
      const auto value_begin = at + static_cast<std::ptrdiff_t>(prefix.size());
      const auto value_end = std::find_if_not(value_begin, executable.end(), is_marker_value_char);
      // Returning here also keeps the dereference below off the end.
      if (value_begin == value_end) return rejected("Missing build marker value.");
      const std::string_view value(&*value_begin,
                                   static_cast<std::size_t>(value_end - value_begin));
      if (found && *found != value) conflicting = true;
      if (!found) found = value;
      ++at;  // occurrences may overlap
    }
  }
  if (!found || conflicting) return rejected("Missing or conflicting build markers.");
  return std::string(*found);
}

}  // namespace tarnwick::updater
