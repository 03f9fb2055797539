#pragma once
// What a Ghostty read gives the lanes: the surfaces with the capability value they were
// read under, or why nothing could be read, in one of four kinds. The kinds become the
// scan's failure marks, the probe's native failures and the act's refusal sentences,
// and the permission facts decide the kind of a read refused before it began.
//
// Threading: pure values and functions.

#include <optional>
#include <string_view>
#include <vector>

#include "core/actor/drop/block_reason.hpp"
#include "core/model/registry/permission_facts.hpp"
#include "core/model/sessions/ghostty_observation.hpp"
#include "core/model/sessions/ghostty_session_fact.hpp"
#include "core/model/sessions/scan_failure.hpp"
#include "core/model/sessions/session_key.hpp"
#include "src/transports/ghostty/inventory.hpp"

namespace tarnwick::transports::ghostty {

enum class ObservationFailureKind {
  TargetMissing = 0,
  PermissionDenied = 1,
  UnsupportedApi = 2,
  ObservationUnavailable = 3,
};

struct ObservationFailure {
  ObservationFailureKind kind = ObservationFailureKind::ObservationUnavailable;
  core::GhosttyObservation observation;

  bool operator==(const ObservationFailure&) const = default;
};

struct Observation {
  std::vector<core::GhosttySessionFact> facts;
  core::GhosttyObservation observation;

  bool operator==(const Observation&) const = default;

  // The first surface that addresses `key`; none when no surface does.
  std::optional<core::GhosttySessionFact> probe(const core::SessionKey& key) const;
};

// All five requirements notDetermined: what the lanes assume when the core gave no facts.
core::PermissionFacts undetermined_facts();

// The kind of a read refused on the core's facts, by the state of Ghostty Automation:
// not running is TargetMissing, a refusal PermissionDenied, anything else (granted
// included: without a ticket the lane may not act on it) ObservationUnavailable.
ObservationFailureKind refusal_kind(core::PermissionState automation);

// The kind of a live automation status that is not 0: -600 TargetMissing, -1743 and
// -1744 PermissionDenied, any other ObservationUnavailable.
ObservationFailureKind status_kind(int status);

// The state the live facts record for an automation status.
core::PermissionState automation_state(int status);

// Whether an inventory comes from a build the lanes can drive: an instance with a pid
// and a start, and the native process interface or the measured "1.3.1" (15212) build.
bool is_supported_build(const Inventory& inventory);
// The same without the instance check: only what the build offers.
bool offers_supported_api(const Inventory& inventory);

core::ScanFailure scan_failure(ObservationFailureKind kind);
core::GhosttyNativeFailure native_failure(ObservationFailureKind kind);
// The sentence the core shows for the kind, which the act's refusals repeat.
std::string_view failure_sentence(ObservationFailureKind kind);

}  // namespace tarnwick::transports::ghostty
