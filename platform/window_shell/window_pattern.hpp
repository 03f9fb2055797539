#pragma once
// A shell-style wildcard pattern ("*", "?", bracketed classes) that a command grant
// holds against the label of the calling window: matched case-sensitively against the
// whole label, so a plain label matches only itself. A value type; any thread.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tarnwick::platform::window_shell {

class WindowPattern {
 public:
  // Refuses a bracketed class that is never closed, which would otherwise silently
  // stand for the bracket itself.
  static support::Result<WindowPattern, std::string> parse(std::string_view text);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

  bool operator==(const WindowPattern&) const = default;

 private:
  explicit WindowPattern(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

}  // namespace tarnwick::platform::window_shell
