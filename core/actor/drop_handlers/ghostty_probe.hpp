#pragma once
// A Ghostty probe: the Ghostty adapter reports the surface it found for the target (or
// the failure of its native observation), and the core judges that reading before a
// validation point may use it.

#include <cstdint>
#include <optional>
#include <variant>

#include "core/actor/drop/block_reason.hpp"
#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "core/actor/drop/validation.hpp"
#include "core/model/registry/capability.hpp"
#include "core/model/registry/session_registry.hpp"
#include "core/model/sessions/ghostty_observation.hpp"
#include "core/model/sessions/ghostty_session_fact.hpp"
#include "core/model/sessions/session_key.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// The adapter's native observation of Ghostty did not complete.
struct GhosttyProbeFailure {
  GhosttyNativeFailure kind = GhosttyNativeFailure::ObservationIncomplete;
  GhosttyObservation observation;

  bool operator==(const GhosttyProbeFailure&) const = default;
};

// The surface that addresses the probed key, or the failure.
using GhosttyProbeReading = std::variant<GhosttySessionFact, GhosttyProbeFailure>;

// What a Ghostty reading gives the validation points once it is accepted.
struct GhosttyProbeJudgement {
  TargetStatus status;
  PaneObservation seen;  // the surface's device and process, for the identity check
  CapabilityDemand demand;

  bool operator==(const GhosttyProbeJudgement&) const = default;
};

// Judges a Ghostty probe report for `target`, in this order: no surface found, an
// answer older than 150 ms at `now` (the instant the core handles it) or dated after
// it, a failed native observation, a surface that is no longer the registered one, a
// capability Ghostty withholds, a surface without its process details. `reading` is
// none when no surface answered for the key.
support::Result<GhosttyProbeJudgement, BlockReason> judge_ghostty_probe(
    const SessionRegistry& registry, const SessionKey& target,
    const std::optional<GhosttyProbeReading>& reading, ForegroundReading foreground,
    support::MonotonicInstant reported_at, support::MonotonicInstant now, bool enter_wanted);

}  // namespace tarnwick::core
