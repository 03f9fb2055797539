#pragma once
// The AppleScript program the iTerm2 scan hands to osascript, one "-e" argument per
// line. It prints one record per session, each introduced by ASCII 30 with fields
// separated by ASCII 31 (both replaced by a blank inside any text):
//   "ok", GUID, tty, session name, window index (from 0), tab index (from 1), window
//   name, then six fields it leaves empty (working directory, command, pid, application
//   pid, application start, dead flag) and iTerm2's version;
//   "err", GUID (empty when unreadable), window index, tab index ("0" for a failed
//   window), the error message.
// It asks only for properties that answer quickly and cannot fail the whole program;
// the scan fills in the rest from the process table.
//
// Threading: a constant.

#include <string_view>

namespace tarnwick::transports::iterm2 {

std::string_view scan_program();

}  // namespace tarnwick::transports::iterm2
