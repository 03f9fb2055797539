#pragma once
// The Ghostty control program: our fixed JavaScript-for-Automation program, kept as one
// text in the executable (built from control_program.js beside this file, which the
// pages' test toolchain also runs), and `execute`, which runs it through osascript for
// one operation. Every dynamic value reaches the program as an argument, never as
// source text.
//
// Threading: execute blocks until the program ends or its budget passes; call it from
// the blocking pool. Safe from several threads at once.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tarnwick::transports::ghostty {

inline constexpr std::string_view kOsascriptPath = "/usr/bin/osascript";
// The time kept back from the budget for osascript to print and exit.
inline constexpr std::chrono::milliseconds kExitReserve{150};
// The most standard output a run may give.
inline constexpr std::size_t kControlOutputBound = 4'194'304;
inline constexpr std::string_view kControlFailure = "Ghostty native request did not complete";

// The program's text.
std::string_view control_program();

// The expiry argument: whole milliseconds since 1970 at which the caller gives up,
// minus the exit reserve; `now` itself when that addition overflows; 0 before 1970.
std::string expiry_argument(std::chrono::system_clock::time_point now,
                            std::chrono::nanoseconds budget);

// Runs the program for `args` (the operation and its arguments) with the budget as
// time-out; its standard output, or kControlFailure.
support::Result<std::string, std::string> execute(const std::vector<std::string>& args,
                                                  std::chrono::nanoseconds budget,
                                                  std::string_view osascript = kOsascriptPath);

}  // namespace tarnwick::transports::ghostty
