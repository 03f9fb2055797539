#include "platform/window_shell/window_pattern.hpp"

#include <fnmatch.h>

namespace tarnwick::platform::window_shell {
namespace {

// The end of the bracketed class that opens at `open`, or npos. A "]" right after the
// opening "[" (or "[!") belongs to the class.
std::size_t class_end(std::string_view text, std::size_t open) {
  std::size_t at = open + 1;
  if (at < text.size() && text[at] == '!') ++at;
  if (at < text.size() && text[at] == ']') ++at;
  return text.find(']', at);
}

}  // namespace

support::Result<WindowPattern, std::string> WindowPattern::parse(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return support::unexpected("the window pattern holds a NUL character");
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
      continue;
    }
    if (text[at] != '[') continue;
    const std::size_t end = class_end(text, at);
    if (end == std::string_view::npos) {
      return support::unexpected("the window pattern \"" + std::string(text) +
                                 "\" opens a character class it never closes");
    }
    at = end;
  }
  return WindowPattern(std::string(text));
}

bool WindowPattern::matches(std::string_view label) const {
  // A label with a NUL would be cut short by the C interface and match a prefix.
  if (label.find('\0') != std::string_view::npos) return false;
  return ::fnmatch(text_.c_str(), std::string(label).c_str(), 0) == 0;
}

}  // namespace tarnwick::platform::window_shell
