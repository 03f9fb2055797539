#pragma once
// The canonical decimal form of a Terminal.app window id or tab index, so that
// " 0012" and "+12" name the same window as "12" in session keys and in the focus
// program's arguments.
//
// Threading: a pure function.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::transports::apple_terminal {

// Trimmed of white space, one optional leading "+", then ASCII digits only, with a
// value that fits 64 unsigned bits: that value written without leading zeros. Anything
// else: none.
std::optional<std::string> decimal_id(std::string_view text);

}  // namespace tarnwick::transports::apple_terminal
