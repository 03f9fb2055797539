#pragma once
// The AppleScript program of the iTerm2 probe: for the session whose id is its one
// argument it prints the GUID, the dead flag, the tty, the command and the pid,
// separated by ASCII 31, and fails with "session not found" when there is none. It
// reads no session variables, so dead, command and pid are always empty and the probe
// resolves them from the process table.
//
// Threading: a constant.

#include <string_view>

namespace tarnwick::transports::iterm2 {

std::string_view probe_program();

}  // namespace tarnwick::transports::iterm2
