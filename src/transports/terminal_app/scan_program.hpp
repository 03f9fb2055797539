#pragma once
// The AppleScript program the Terminal.app scan runs: one record per tab of every
// window (window id, tab index, tty, processes, contents, history, window name), each
// text cleared of the record and field separators. It reads every tab's contents and
// history, which the scan drops; with long scroll-back that is what can make a scan
// run out of time.
//
// Threading: a constant.

#include <string_view>

namespace tarnwick::transports::apple_terminal {

// The whole text, ending with one line break; osascript gets it as one "-e" argument.
std::string_view terminal_scan_program();

}  // namespace tarnwick::transports::apple_terminal
