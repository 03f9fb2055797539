#pragma once
// One iTerm2 scan, the scan lane's blocking job: without leave to send Apple events it
// reports the "iterm2://permission" outcome and runs nothing; otherwise it runs the
// scan program through osascript within the request's budget, reads the records,
// fills in each session's working directory and foreground command that iTerm2 did
// not give (from the process table), and lets agent observation judge the sessions.
//
// Threading: blocking; runs on the job's thread with the observer the lane lent it.

#include <chrono>
#include <memory>
#include <string>

#include "core/model/sessions/scan_result.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/transports/iterm2/lane_equipment.hpp"

namespace tarnwick::transports::iterm2 {

struct ScanOnce {
  core::ScanResult result;
  agents::AgentObserver observer;  // handed back to the lane
};

ScanOnce scan_once(core::ScanEpoch epoch, std::chrono::nanoseconds budget,
                   bool apple_events_allowed, const LaneEquipment& with,
                   agents::AgentObserver observer);

}  // namespace tarnwick::transports::iterm2
