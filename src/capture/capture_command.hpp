#pragma once
// The program that takes one area capture and writes it to the staging file, as an
// argument vector, or why no such program can be started in this session. A plain
// value; any thread.

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::capture {

struct CaptureCommand {
  std::string program;
  std::vector<std::string> args;
  // Set when nothing can be started; the text names what was looked for.
  std::optional<std::string> unavailable;
};

}  // namespace tarnwick::capture
