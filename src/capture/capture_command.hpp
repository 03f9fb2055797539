#pragma once
// The program that takes one area capture and writes it to the staging file, as an
// argument vector, or why no such program can be started in this session. A plain
// value; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::capture {

struct CaptureCommand {
  std::string program;
  std::vector<std::string> args;
  // Set when nothing can be started; the text names what was looked for.
  std::optional<std::string> unavailable;
  // The tool a failing exit names: exit status N (from 1) is the failure of tools[N-1].
  std::vector<std::string> tools = {};

  // The tool that failed with `exit_code`; none when the status names none.
  std::optional<std::string> tool_failing_with(int exit_code) const {
    if (exit_code < 1 || static_cast<std::size_t>(exit_code) > tools.size()) return std::nullopt;
    return tools[static_cast<std::size_t>(exit_code) - 1];
  }
};

}  // namespace tarnwick::capture
