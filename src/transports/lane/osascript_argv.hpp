#pragma once
// The arguments that hand a script to osascript line by line: "-e" before each line
// that is not blank, indentation kept, one carriage return before each line feed
// dropped; then "--" and the extra arguments, when there are any. The AppleScript
// lanes pass their fixed programs this way, so a program text and its arguments are
// never joined into one string.
//
// Threading: a pure function.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::transports::lane {

std::vector<std::string> osascript_argv(std::string_view script,
                                        const std::vector<std::string>& extra = {});

}  // namespace tarnwick::transports::lane
