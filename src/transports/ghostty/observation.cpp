/*
 * Translates between the vocabularies of a Ghostty read: permission states and numeric statuses go
 * in, a failure kind comes out, and the kind maps on to what the scan and the native failures
 * report. The build checks decide whether an inventory can be used at all. In the mappings,
 * whatever is not singled out ends in the weakest claim, unavailable or not determined.
 */
#include "src/transports/ghostty/observation.hpp"

namespace tarnwick::transports::ghostty {

using Kind = ObservationFailureKind;

// Gives a copy, so the result stays valid after the observation is gone.
std::optional<core::GhosttySessionFact> Observation::probe(const core::SessionKey& key) const {
  for (const auto& fact : facts) {
    if (fact.addresses(key)) return fact;
  }
  return std::nullopt;
}

core::PermissionFacts undetermined_facts() {
  core::PermissionFacts facts;
  facts.states.fill(core::PermissionState::NotDetermined);
  return facts;
}

// Granted shares the fallback with the undecided states because this is asked about a read that
// was already refused. A state outside the listed ones also reaches the final return.
ObservationFailureKind refusal_kind(core::PermissionState automation) {
  switch (automation) {
    case core::PermissionState::UserDeclined:
    case core::PermissionState::Denied:
    case core::PermissionState::Revoked:
      return Kind::PermissionDenied;
    case core::PermissionState::TargetUnavailable:
      return Kind::TargetMissing;
    case core::PermissionState::NotDetermined:
    case core::PermissionState::AwaitingConsent:
    case core::PermissionState::Requesting:
    case core::PermissionState::Granted:
      break;
  }
  return Kind::ObservationUnavailable;
}

ObservationFailureKind status_kind(int status) {
  switch (status) {
    case -600:
      return Kind::TargetMissing;
    case -1743:
    case -1744:
      return Kind::PermissionDenied;
    default:
      return Kind::ObservationUnavailable;
  }
}

// Not a mirror of status_kind: -1744 is PermissionDenied as a failure kind, yet the recorded state
// stays NotDetermined. A change to one switch therefore does not carry over to the other.
core::PermissionState automation_state(int status) {
  switch (status) {
    case 0:
      return core::PermissionState::Granted;
    case -600:
      return core::PermissionState::TargetUnavailable;
    case -1743:
      return core::PermissionState::Denied;
    default:
      return core::PermissionState::NotDetermined;
  }
}

// Without the native interface both strings must match exactly, so "1.3.1" with any other build
// number is refused.
bool offers_supported_api(const Inventory& inventory) {
  return inventory.native_api || (inventory.version == "1.3.1" && inventory.build == "15212");
}

// The scan applies this to the identity document before it lists surfaces; the probe asks only
// offers_supported_api.
bool is_supported_build(const Inventory& inventory) {
  return inventory.pid != 0 && inventory.start != 0 && offers_supported_api(inventory);
}

// ObservationUnavailable leaves the switch and shares the final return with any value outside the
// enumeration, so an unexpected kind is reported as unavailable.
core::ScanFailure scan_failure(ObservationFailureKind kind) {
  switch (kind) {
    case Kind::TargetMissing:
      return core::ScanFailure::GhosttyTargetMissing;
    case Kind::PermissionDenied:
      return core::ScanFailure::GhosttyPermissionDenied;
    case Kind::UnsupportedApi:
      return core::ScanFailure::GhosttyUnsupportedApi;
    case Kind::ObservationUnavailable:
      break;
  }
  return core::ScanFailure::GhosttyObservationUnavailable;
}

core::GhosttyNativeFailure native_failure(ObservationFailureKind kind) {
  switch (kind) {
    case Kind::TargetMissing:
      return core::GhosttyNativeFailure::TargetGone;
    case Kind::PermissionDenied:
      return core::GhosttyNativeFailure::AutomationDenied;
    case Kind::UnsupportedApi:
      return core::GhosttyNativeFailure::ApiUnsupported;
    case Kind::ObservationUnavailable:
      break;
  }
  return core::GhosttyNativeFailure::ObservationIncomplete;
}

std::string_view failure_sentence(ObservationFailureKind kind) {
  return core::BlockReason::ghostty_native(native_failure(kind)).message();
}

}  // namespace tarnwick::transports::ghostty
