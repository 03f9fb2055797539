#pragma once
// The toast module's diagnostic lines: "[toast-window] " and the text, one line each;
// progress goes to standard output, failures to standard error. Any thread.

#include <string_view>

namespace tarnwick::windows::toast_window {

// A progress line, on standard output.
void log(std::string_view text);
// A failure line, on standard error.
void warn(std::string_view text);

}  // namespace tarnwick::windows::toast_window
