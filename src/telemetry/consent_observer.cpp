/*
 * Compares the current consent and withdrawal count with the pair last reported.
 */
#include "src/telemetry/consent_observer.hpp"

namespace tarnwick::telemetry {

std::optional<Input> ConsentObserver::observe(const core::SnapshotCell& snapshots) {
  core::SnapshotCell::Versioned current = snapshots.read();
  seen_version_ = current.version;
  core::TelemetryConsent consent = current.value->settings.telemetry_consent;
  std::uint64_t generation = withdrawals_.get();
  // A new count alone is reported, so consent withdrawn and granted again between two reads is
  // noticed.
  if (consent == consent_ && generation == generation_) return std::nullopt;
  consent_ = consent;
  generation_ = generation;
  return Input{Input::Consent{consent, generation}};
}

}  // namespace tarnwick::telemetry
