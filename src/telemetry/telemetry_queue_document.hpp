#pragma once
// The persistent queue of usage events, "telemetry-queue.json": the installation id and
// the queued events, oldest first, each with its own id and the UTC day it happened on.
// Owned by the telemetry worker's thread alone; plain values otherwise.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/telemetry/telemetry_event.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::telemetry {

// The UTC calendar day of an RFC 3339 time with any offset, as "YYYY-MM-DDT00:00:00Z";
// none when the text is not such a time.
std::optional<std::string> occurred_at_utc(std::string_view text);

struct QueuedEvent {
  std::string event_id;     // a random version-4 UUID
  std::string occurred_at;  // the UTC day, as occurred_at_utc writes it
  core::telemetry::TelemetryEventKind event;

  // A new event with a fresh id; none when `occurred_at` does not parse.
  static std::optional<QueuedEvent> create(std::string_view occurred_at,
                                           core::telemetry::TelemetryEventKind kind);

  bool operator==(const QueuedEvent&) const = default;
};

struct TelemetryQueueDocument {
  static constexpr std::size_t kMaxItems = 1000;

  std::string install_id;  // empty in the default document: no queue was made yet
  std::vector<QueuedEvent> items;

  // A new queue: a fresh installation id and no items.
  static TelemetryQueueDocument fresh();

  // Appends the event, first dropping the oldest so that at most kMaxItems remain.
  void push(QueuedEvent event);
  // Rewrites every "occurredAt" as its UTC day and removes the items whose time does not
  // parse. True when anything changed.
  bool normalize_occurred_at();

  bool operator==(const TelemetryQueueDocument&) const = default;
};

// The keys after "schemaVersion": "installId", then "items".
support::Json to_json(const TelemetryQueueDocument& document);
// Strict: exactly "installId" and "items", each item exactly "eventId", "occurredAt" and
// "event" (or the array of those three values); anything else fails the whole body.
support::JsonResult<TelemetryQueueDocument> read_telemetry_queue_document(
    const support::Json& body);

}  // namespace tarnwick::telemetry
