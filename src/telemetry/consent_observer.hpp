#pragma once
// Watches the published snapshots for changes of the usage-sharing consent or of the
// withdrawal count, and turns each change into one message for the telemetry worker.
// Starts from the values the worker started with, so it reports later changes only. Used
// by the consent-observer thread alone.

#include <cstdint>
#include <optional>

#include "core/actor/loop/snapshot_cell.hpp"
#include "core/actor/loop/telemetry_sink.hpp"
#include "core/model/telemetry/telemetry_consent.hpp"
#include "src/telemetry/worker_input.hpp"

namespace tarnwick::telemetry {

class ConsentObserver {
 public:
  ConsentObserver(core::ConsentWithdrawals withdrawals, std::uint64_t generation,
                  core::TelemetryConsent consent, std::uint64_t seen_version)
      : withdrawals_(std::move(withdrawals)),
        generation_(generation),
        consent_(consent),
        seen_version_(seen_version) {}

  // Reads the current snapshot's consent (marking it seen), then the withdrawal count; a
  // message when either differs from the pair last reported. The core raises the count
  // before it publishes the snapshot that loses consent, so the new consent never comes
  // with the old count.
  std::optional<Input> observe(const core::SnapshotCell& snapshots);

  // The snapshot version last read.
  std::uint64_t seen_version() const { return seen_version_; }

 private:
  core::ConsentWithdrawals withdrawals_;
  std::uint64_t generation_;
  core::TelemetryConsent consent_;
  std::uint64_t seen_version_;
};

}  // namespace tarnwick::telemetry
