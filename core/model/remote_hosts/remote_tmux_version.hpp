#pragma once
// Whether a remote tmux reports the bracketed-paste state of a pane, judged from its
// version text (tmux 3.7 and later do). When it does not, or its version is unknown, a
// prompt that needs a request file travels as an uploaded request file.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace tarnwick::core {

// True for "3.7", "3.10", "4.0", "next-3.7", "3.7a"; false for "3.6", "4", "master".
bool remote_tmux_reports_bracket_flag(std::string_view version);

// The longest prefix of ASCII digits read as an unsigned 32-bit number, and the text
// after it; none for an empty prefix or a number above 4294967295.
std::optional<std::pair<std::uint32_t, std::string_view>> leading_number(std::string_view text);

}  // namespace tarnwick::core
