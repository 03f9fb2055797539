#pragma once
// What the iTerm2 lanes run with: the command runner, the clock, the program they
// start and the process-table readers. The program path and the readers are settings so
// that tests can put fakes in their place.
//
// Threading: a value; the runner and the reader factory may be called from any thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/process_info.hpp"
#include "platform/process_listing.hpp"
#include "src/exec/command_runner.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::iterm2 {

struct LaneEquipment {
  exec::CommandRunner runner;
  std::shared_ptr<const support::ClockPort> clock;
  std::string osascript = "/usr/bin/osascript";
  // The processes on a terminal, from the process table.
  platform::TerminalProcessLines terminal_lines = platform::terminal_process_lines;
  // A reader of the process table, made per scan or probe.
  std::function<std::unique_ptr<platform::ProcessInfo>()> processes;
};

// The application's equipment: the system runner and the /proc reader.
LaneEquipment system_lane_equipment(std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::transports::iterm2
