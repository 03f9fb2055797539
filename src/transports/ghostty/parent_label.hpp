#pragma once
// The display label of a Ghostty window or tab: "window 1 — build logs", "tab 3". The
// name is a title another program set, so invisible and look-alike separator characters
// become spaces, white space is collapsed, and a long name is cut to 80 characters.
//
// Threading: a pure function.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::transports::ghostty {

std::string parent_label(std::string_view kind, std::uint16_t index, std::string_view name);

}  // namespace tarnwick::transports::ghostty
