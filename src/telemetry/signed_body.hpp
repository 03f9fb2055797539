#pragma once
// One upload's body, compact JSON {"schemaVersion":1,"events":[{"eventId","payload"}]},
// with the SHA-256 of exactly those bytes as 64 lower-case hexadecimal digits. Made once
// per cycle. Plain values.

#include <string>
#include <vector>

#include "core/model/telemetry/telemetry_event.hpp"

namespace tarnwick::telemetry {

// One queued event as it is uploaded.
struct BatchEntry {
  std::string event_id;
  core::telemetry::TelemetryEvent event;

  bool operator==(const BatchEntry&) const = default;
};
using Batch = std::vector<BatchEntry>;

struct SignedBody {
  std::string body;
  std::string digest;

  static SignedBody of(const Batch& batch);
};

}  // namespace tarnwick::telemetry
