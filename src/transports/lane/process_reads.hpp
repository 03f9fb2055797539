#pragma once
// What the terminal adapters read about a pane's processes when the terminal itself
// does not say: the foreground process of a tty and its command (from the terminal's
// processes in the process table), and a process's working directory and start time
// (from the process-information reader).
//
// Both foreground readers take the lines of `ps -t TTY -o pid=,pgid=,tpgid=,stat=,comm=`
// (which platform::terminal_process_lines gives); a line counts when its process group
// is the tty's foreground group.
//
// Threading: pid_on_tty and the two reads block; each reader belongs to its caller.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_info.hpp"
#include "platform/process_listing.hpp"

namespace tarnwick::transports::lane {

// The pid of the first foreground process on the tty; none for a blank tty, a tty that
// is not there, or no such process. Reads the process table with `terminal_lines`.
std::optional<std::uint32_t> pid_on_tty(
    std::string_view tty,
    const platform::TerminalProcessLines& terminal_lines = platform::terminal_process_lines);

// The same line search over ps output the caller has: the pid of the first foreground
// line (not 0).
std::optional<std::uint32_t> foreground_pid_from_ps(std::string_view text);

// The same line search: the base name of the first foreground line's command (its
// words from the fifth on, joined by single blanks).
std::optional<std::string> foreground_comm_from_ps(std::string_view text);

// The process's working directory, refreshed now; none when it is unknown or empty.
std::optional<std::string> process_cwd(platform::ProcessInfo& processes, std::uint32_t pid);

// The process's start in whole seconds since 1970, refreshed now; none when it does
// not exist.
std::optional<std::uint64_t> process_start_epoch_secs(platform::ProcessInfo& processes,
                                                      std::uint32_t pid);

}  // namespace tarnwick::transports::lane
