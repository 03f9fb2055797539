#pragma once
// One iTerm2 probe, the probe lane's blocking job, within the core's budget for the
// whole look: the probe program gets all of it, and the tty's processes (the ps check)
// are read from the process table only while some of it is left. Without leave to send
// Apple events, or without a GUID, nothing runs and nothing is observed. A reply that
// cannot be read, a budget spent before the ps check, and a session whose process cannot
// be found are each logged with their reason and observe nothing of what they could not
// read.
//
// Threading: blocking; runs on the job's thread.

#include <chrono>
#include <string>

#include "src/transports/iterm2/lane_equipment.hpp"
#include "src/transports/lane/probe_observation.hpp"

namespace tarnwick::transports::iterm2 {

lane::ProbeObservation probe_once(bool authorised, const std::string& guid,
                                  const std::string& expected_command,
                                  std::chrono::nanoseconds budget, const LaneEquipment& with);

}  // namespace tarnwick::transports::iterm2
