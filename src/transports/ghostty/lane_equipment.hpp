#pragma once
// What the Ghostty lanes run with: the clock, the programs they start (osascript for the
// control program, ps for a surface's foreground process) and the runner for ps, the
// permission backend that answers the live automation and Accessibility questions, and
// the equipment of the in-process read. The program paths are settings so that tests
// can put fakes in their place.
//
// Threading: a value; everything it holds may be used from any thread.

#include <chrono>
#include <memory>
#include <string>

#include "core/model/acts_and_probes/act_budget.hpp"
#include "platform/process_listing.hpp"
#include "platform/running_applications.hpp"
#include "src/exec/command_runner.hpp"
#include "src/permissions/tcc_backend.hpp"
#include "src/transports/ghostty/control_program.hpp"
#include "src/transports/ghostty/native_probe.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::ghostty {

struct LaneEquipment {
  std::shared_ptr<const support::ClockPort> clock;
  exec::CommandRunner runner;  // runs osascript
  std::string osascript = std::string(kOsascriptPath);
  // The processes on a terminal, from the process table.
  platform::TerminalProcessLines terminal_lines = platform::terminal_process_lines;
  std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend;
  native_probe::Equipment native;
  // What one act may spend from the start of its job, its re-read of Ghostty included
  // (tests on a busy machine give it more): the act budget the core's Drop deadline is
  // made from.
  std::chrono::nanoseconds act_budget =
      core::act_budget(core::Transport::Ghostty, core::TransportActKind::Paste);
};

// The application's equipment: the system runner, the platform's permission backend and
// the in-process read over the shell's model of the running applications.
LaneEquipment system_lane_equipment(
    std::shared_ptr<const support::ClockPort> clock,
    std::shared_ptr<const platform::RunningApplications> applications);

}  // namespace tarnwick::transports::ghostty
