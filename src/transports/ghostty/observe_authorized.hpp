#pragma once
// The Ghostty reads of the scan and the probe, gated on the Ghostty Automation ticket.
// Without a ticket nothing is sent to Ghostty and no program runs: the read is refused
// with the kind the core's facts give. With one, the scan checks the live automation
// status, confirms the build with the control program's `identity` and lists every
// surface with `scan`; the probe reads its one surface with the in-process read and
// checks its foreground process within the probe's budget.
//
// Threading: blocking; runs in a lane's blocking job.

#include <chrono>
#include <optional>
#include <string>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/model/registry/permission_facts.hpp"
#include "core/model/sessions/session_key.hpp"
#include "src/transports/ghostty/lane_equipment.hpp"
#include "src/transports/ghostty/observation.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::ghostty {

// The refusal of a read without a ticket; `core_facts` none when the core gave none.
ObservationFailure refusal_from_core(const std::optional<core::PermissionFacts>& core_facts);

struct ScanRead {
  bool ticket = false;
  std::optional<core::PermissionFacts> core_facts;  // read when there is no ticket
  std::chrono::nanoseconds budget{0};
};

// Every surface of the running Ghostty, without foreground readings.
support::Result<Observation, ObservationFailure> observe_authorized(const ScanRead& read,
                                                                    const LaneEquipment& with);

struct ProbeRead {
  bool ticket = false;
  std::optional<core::PermissionFacts> core_facts;
  core::SessionKey target;
  std::string expected_command;       // empty: none expected
  support::MonotonicInstant started;  // before the ticket was asked for
  std::chrono::nanoseconds budget{0};
};

struct ProbedSurface {
  Observation observation;  // exactly one surface, the one that addresses the target
  std::optional<core::ForegroundReading> foreground;
};

support::Result<ProbedSurface, ObservationFailure> observe_authorized(const ProbeRead& read,
                                                                      const LaneEquipment& with);

}  // namespace tarnwick::transports::ghostty
