#pragma once
// One snapshot of every process through ps. The probe is a plain configuration value;
// `run` blocks until ps ends or is killed, so call it from a blocking thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "src/agents/process_tree.hpp"
#include "src/exec/command_runner.hpp"

namespace tarnwick::agents {

// The result of one probe: the table, or why there is none.
struct ProcessTreeOutcome {
  struct SpawnFailed {
    std::errc kind;
    bool operator==(const SpawnFailed&) const = default;
  };
  struct TimedOut {
    bool operator==(const TimedOut&) const = default;
  };
  struct Exited {
    std::optional<std::int32_t> code;  // none when a signal ended ps
    bool operator==(const Exited&) const = default;
  };
  struct WaitFailed {
    bool operator==(const WaitFailed&) const = default;
  };
  // ps succeeded, but no line gave a row.
  struct NoParsableRows {
    bool operator==(const NoParsableRows&) const = default;
  };
  std::variant<ProcessTree, SpawnFailed, TimedOut, Exited, WaitFailed, NoParsableRows> value;

  const ProcessTree* tree() const { return std::get_if<ProcessTree>(&value); }
  // "SpawnFailed", "TimedOut", "Exited", "WaitFailed" or "NoParsableRows"; none for a tree.
  std::optional<std::string_view> failure_name() const;
};

struct ProcessProbe {
  std::string program;  // "/bin/ps", or a stand-in
  std::chrono::nanoseconds timeout;
  exec::CommandRunner runner = exec::system_command_runner();

  // Runs `program -Awwo pid=,ppid=,pgid=,stat=,tty=,command=` through `runner`.
  // Standard error is not looked at.
  ProcessTreeOutcome run() const;
};

}  // namespace tarnwick::agents
