#pragma once
// The AppleScript programs of the iTerm2 act lane, each handed to osascript one "-e"
// argument per line with its arguments after "--". Each walks iTerm2's windows, tabs
// and sessions for the session whose id is the GUID argument and fails with "session
// not found" when there is none.
//   paste: payload, GUID; types the payload as it is (no line feed added); prints "ok".
//   Enter: GUID; writes an empty line, which presses Return; prints "ok".
//   focus: GUID; selects the session's tab, the session and its window, activates
//          iTerm2 and reads back, up to 12 times 0.05 s apart, that iTerm2 is in front
//          with that session current; prints "ok", or "unconfirmed" when it never is.
//
// Threading: constants.

#include <string_view>

namespace tarnwick::transports::iterm2 {

std::string_view paste_program();
std::string_view enter_program();
std::string_view focus_program();

}  // namespace tarnwick::transports::iterm2
