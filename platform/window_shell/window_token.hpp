#pragma once
// The secret of a window: 128 random bits as 32 lower-case hex digits. A page proves
// which window it belongs to by sending its window's token first.

#include <string>
#include <string_view>

namespace tarnwick::platform::window_shell {

// A fresh token from the kernel's random source; stops the program when none can be had.
std::string new_window_token();
// Compares in time that depends only on the lengths.
bool tokens_equal(std::string_view a, std::string_view b);

}  // namespace tarnwick::platform::window_shell
