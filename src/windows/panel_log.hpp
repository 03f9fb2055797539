#pragma once
// The progress lines of the panel modules (HUD, toast): a prefix and the text on one
// line of standard output, written at once so that lines from different threads never
// interleave. Any thread.

#include <string_view>

namespace tarnwick::windows {

void stdout_line(std::string_view prefix, std::string_view text);

}  // namespace tarnwick::windows
