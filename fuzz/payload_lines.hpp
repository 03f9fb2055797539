#pragma once
// The paste checks' independent reading of "the screen shows the payload": every
// non-empty line of the payload occurs somewhere in the text, by a plain search per line
// (a CR before LF belongs to the break), whatever order the reader under test insists on.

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

}  // namespace tarnwick::fuzz
