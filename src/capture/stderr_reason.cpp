/*
 * Walks the text line by line, trims each line and returns the first that has anything left. The
 * cut counts characters rather than bytes, so it never splits one.
 */
#include "src/capture/stderr_reason.hpp"

namespace tarnwick::capture {
namespace {

constexpr std::size_t kMaxScalars = 200;

std::string_view trim_line(std::string_view line) {
  constexpr std::string_view kSpace = " \t\r\v\f";
  auto first = line.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<std::string> stderr_reason(std::string_view text) {
  for (;;) {
    auto end = text.find('\n');
    // On the last line end is npos, and substr then takes the rest.
    std::string_view line = trim_line(text.substr(0, end));
    if (!line.empty()) {
      std::size_t scalars = 0;
      for (std::size_t i = 0; i < line.size(); ++i) {
        // Every byte that does not continue a sequence starts one scalar value.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        // At the 201st character, i is the index of its first byte, so the first i bytes hold
        // exactly 200.
        if (++scalars > kMaxScalars) return std::string(line.substr(0, i)) + "…";
      }
      return std::string(line);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace tarnwick::capture
