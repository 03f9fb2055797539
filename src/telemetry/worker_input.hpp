#pragma once
// The messages on the telemetry worker's channel: a consent change from the consent
// observer, a usage event from the request forwarder, the end of an upload cycle from the
// upload thread. The channel is unbounded, so no sender ever waits. Plain values.

#include <cstdint>
#include <string>
#include <variant>

#include "core/model/telemetry/telemetry_consent.hpp"
#include "core/model/telemetry/telemetry_event.hpp"
#include "src/telemetry/cycle_outcome.hpp"
#include "support/concurrency/unbounded_queue.hpp"

namespace tarnwick::telemetry {

struct Input {
  struct Consent {
    core::TelemetryConsent consent = core::TelemetryConsent::Undecided;
    std::uint64_t generation = 0;  // the consent withdrawals counted so far
  };
  struct Event {
    core::telemetry::TelemetryEventKind kind;
    std::uint64_t generation = 0;  // the withdrawals counted when the core queued it
    std::string occurred_at;       // RFC 3339, as the core wrote it
  };
  struct CycleDone {
    std::uint64_t cycle = 0;  // the worker's cycle when the upload started
    CycleOutcome outcome;
  };

  std::variant<Consent, Event, CycleDone> value;
};

using WorkerChannel = support::UnboundedQueue<Input>;

}  // namespace tarnwick::telemetry
