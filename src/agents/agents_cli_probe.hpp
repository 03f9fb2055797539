#pragma once
// Asks the claude program for its listing of running sessions ("claude agents --json").
// The probe is a plain configuration value; `run` blocks until the program ends or is
// killed, so call it from a blocking thread.

#include <chrono>
#include <string>

#include "src/agents/agent_roster.hpp"
#include "src/exec/command_runner.hpp"

namespace tarnwick::agents {

struct AgentsCliProbe {
  std::string program;  // "claude", looked up on PATH, or a stand-in
  std::chrono::nanoseconds timeout;
  exec::CommandRunner runner = exec::system_command_runner();

  // The listing, or unavailable: SourceUnreadable (did not start, or the wait failed),
  // SourceTimedOut, SourceFailed (ended unsuccessfully) or Malformed. Standard error is
  // not looked at.
  AgentRoster run() const;
};

}  // namespace tarnwick::agents
