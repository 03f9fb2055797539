#pragma once
// The foreground-process reading: one "/bin/ps" call over a pane's terminal device that
// tells which process group is in front and in what state, and the reader of its
// output. Running the program is the probe adapter's work.

#include <array>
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

// The tty without a leading "/dev/"; a text shorter than five bytes, or one not
// beginning with "/dev/", is returned unchanged.
std::string tty_basename(std::string_view tty);

// "-t", the tty's base name, "-o", "pid=,pgid=,tpgid=,stat=,comm=".
std::array<std::string, 4> ps_foreground_argv(std::string_view tty);

// Reads the ps output (none when ps produced no output) against the command the Drop
// expects in front.
ForegroundReading read_foreground_state(const std::optional<std::string>& output,
                                        std::string_view expected_command);

}  // namespace tarnwick::core
