#pragma once
// The paste checks' independent reading of "the screen shows the payload": every
// non-empty line of the payload occurs somewhere in the text, by a plain search per line
// (a CR before LF belongs to the break), whatever order the reader under test insists on;
// or a collapsed-paste placeholder with the payload's line count does.

#include <algorithm>
#include <string>
#include <string_view>

namespace tarnwick::fuzz {

inline bool every_payload_line_in(std::string_view text, std::string_view payload) {
  while (!payload.empty()) {
    auto end = payload.find('\n');
    std::string_view line = payload.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && text.find(line) == std::string_view::npos) return false;
    if (end == std::string_view::npos) break;
    payload.remove_prefix(end + 1);
  }
  return true;
}

// Whether a collapsed-paste placeholder with the payload's line count shows in the text. The
// count is a decimal value, so a zero-padded count ("+01 lines]") names the same count.
inline bool placeholder_occurs(std::string_view text, std::string_view payload) {
  auto line_feeds = static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '\n'));
  const std::string count = std::to_string(line_feeds);
  for (auto at = text.find("[Pasted text #"); at != std::string_view::npos;
       at = text.find("[Pasted text #", at + 1)) {
    auto close = text.find(" lines]", at);
    if (close == std::string_view::npos) continue;
    std::string_view before_close = text.substr(0, close);
    auto plus = before_close.rfind(" +");
    if (plus == std::string_view::npos || plus < at) continue;
    std::string_view digits = before_close.substr(plus + 2);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits == count) return true;
  }
  return false;
}

}  // namespace tarnwick::fuzz
