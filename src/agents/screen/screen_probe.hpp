#pragma once
// One capture of what a tmux pane shows, escape sequences and all, and how the capture
// went. The probe is a plain configuration value; `capture` blocks until tmux ends or
// is killed, so call it from a blocking thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "src/exec/command_runner.hpp"

namespace tarnwick::agents {

struct CaptureOutcome {
  // tmux exited with status 0; its whole standard output, unchanged.
  struct Screen {
    std::string bytes;
    bool operator==(const Screen&) const = default;
  };
  // tmux ended otherwise.
  struct Exited {
    std::string message;               // the first line of its error output, trimmed
    std::optional<std::int32_t> code;  // none when a signal ended it
    bool operator==(const Exited&) const = default;
  };
  struct SpawnFailed {
    std::errc kind;
    bool operator==(const SpawnFailed&) const = default;
  };
  struct TimedOut {
    bool operator==(const TimedOut&) const = default;
  };
  struct WaitFailed {
    bool operator==(const WaitFailed&) const = default;
  };
  std::variant<Screen, Exited, SpawnFailed, TimedOut, WaitFailed> value;

  bool operator==(const CaptureOutcome&) const = default;
};

struct ScreenProbe {
  std::shared_ptr<const std::string> program;  // the tmux program
  std::chrono::nanoseconds timeout;
  exec::CommandRunner runner = exec::system_command_runner();

  // Runs "capture-pane -p -e -J" for `pane` on the server at `socket`, without reading
  // a configuration file.
  CaptureOutcome capture(const std::string& socket, const std::string& pane) const;
};

}  // namespace tarnwick::agents
