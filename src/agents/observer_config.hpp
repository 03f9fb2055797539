#pragma once
// What an agent observer is built from: where the agents keep their own reports, the
// programs the pass runs, how many panes one pass may capture, and the platform pieces a
// test replaces (the process table, the process-information readers and the clock). A plain value;
// copying it copies the program names by reference.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux_process_info.hpp"
#include "platform/process_info.hpp"
#include "src/agents/agents_cli_probe.hpp"
#include "src/agents/process_probe.hpp"
#include "src/agents/screen/screen_probe.hpp"
#include "support/clock.hpp"

namespace tarnwick::agents {

struct ObserverConfig {
  std::string claude_sessions_dir;  // Claude Code's session files
  std::string codex_sessions_dir;   // Codex's rollouts
  ProcessProbe ps;
  AgentsCliProbe agents_cli;
  ScreenProbe screen;
  std::size_t capture_limit = 8;  // the most screen captures one pass makes
  // Makes each process-information reader the observer holds.
  std::function<std::unique_ptr<platform::ProcessInfo>()> process_info = [] {
    return std::make_unique<platform::LinuxProcessInfo>();
  };
  // Closes the pass's CPU window after the last pane.
  std::shared_ptr<const support::ClockPort> clock = std::make_shared<support::SystemClock>();

  // The application's configuration for the home folder `home` (relative folders when
  // empty): the user's processes from the process table, claude from PATH and the tmux
  // transport's program, with their time-outs, and at most 8 captures a pass.
  static ObserverConfig for_home(const std::string& home);
};

}  // namespace tarnwick::agents
