#pragma once
// One iTerm2 scan, the scan lane's blocking job: without leave to send Apple events it
// reports the "iterm2://permission" outcome and runs nothing; otherwise it runs the
// scan program through osascript within the request's budget, reads the records,
// fills in each session's working directory and foreground command that iTerm2 did
// not give (process table, ps), and lets agent observation judge the sessions.
//
// Threading: blocking; runs on the job's thread with the observer the lane lent it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/model/scan_result.hpp"
#include "platform/process_info.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/exec/command_runner.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::iterm2 {

// What a scan runs with. The program paths are settings so that tests can put fakes
// in their place.
struct ScanEquipment {
  exec::CommandRunner runner;
  std::shared_ptr<const support::ClockPort> clock;
  std::string osascript = "/usr/bin/osascript";
  std::string ps = "/bin/ps";
  // What each ps run that finds a pane's process may take (tests on a busy machine
  // give it more).
  std::chrono::nanoseconds pid_on_tty_timeout = lane::kPidOnTtyTimeout;
  // A reader of the process table for one scan.
  std::function<std::unique_ptr<platform::ProcessInfo>()> processes;
};

// The application's equipment: the system runner and the /proc reader.
ScanEquipment system_scan_equipment(std::shared_ptr<const support::ClockPort> clock);

struct ScanOnce {
  core::ScanResult result;
  agents::AgentObserver observer;  // handed back to the lane
};

ScanOnce scan_once(core::ScanEpoch epoch, std::chrono::nanoseconds budget,
                   bool apple_events_allowed, const ScanEquipment& with,
                   agents::AgentObserver observer);

}  // namespace tarnwick::transports::iterm2
