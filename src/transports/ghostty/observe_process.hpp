#pragma once
// The foreground reading of one surface's process: the processes on the surface's
// terminal device, from the process table, trusted only when the surface's own process
// leads the group in front.
// The foreground command lands in the fact's device detail, where the registry shows it
// as the session's command; the state is returned, none while nothing decided it (only
// Matches lets text or Enter through).
//
// Threading: blocking (reads the process table, only while time is left); runs in a
// lane's blocking job.

#include <chrono>
#include <optional>
#include <string>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/model/sessions/ghostty_session_fact.hpp"
#include "src/transports/ghostty/lane_equipment.hpp"

namespace tarnwick::transports::ghostty {

// `expected` is the command the caller wants in front; without one, the command found
// is read against itself.
std::optional<core::ForegroundReading> observe_process(core::GhosttySessionFact& fact,
                                                       const std::optional<std::string>& expected,
                                                       std::chrono::nanoseconds time_left,
                                                       const LaneEquipment& with);

}  // namespace tarnwick::transports::ghostty
