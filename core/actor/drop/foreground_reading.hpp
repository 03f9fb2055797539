#pragma once
// The foreground-process reading: the lines `ps -t TTY -o pid=,pgid=,tpgid=,stat=,comm=`
// prints for a pane's terminal device, which tell which process group is in front and in
// what state, and the reader of those lines. Getting them (on Linux from the process
// table) is the probe adapter's work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::core {

enum class ForegroundReading : std::uint8_t {
  Matches = 0,       // a foreground process of the tty runs the expected command
  Stopped = 1,       // a foreground process is stopped or a zombie
  OtherProgram = 2,  // foreground processes exist and none runs the expected command
  Unknown = 3,       // no output, unreadable output, or nothing in front
};

// Reads the lines (none when there are none to read) against the command the Drop
// expects in front.
ForegroundReading read_foreground_state(const std::optional<std::string>& output,
                                        std::string_view expected_command);

}  // namespace tarnwick::core
