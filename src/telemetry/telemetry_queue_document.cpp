/*
 * Creates, trims and repairs the event queue and converts it to and from JSON. The reader checks
 * shape and types only: it takes any string as a time and a list of any length. A loaded document
 * therefore needs normalize_occurred_at before its times can be relied on, and goes back under the
 * item limit at the next push. The first read error ends the whole read, so no partly filled
 * document is returned.
 */
#include "src/telemetry/telemetry_queue_document.hpp"

#include <chrono>
#include <cstdio>

#include "src/telemetry/random_uuid.hpp"
#include "support/json.hpp"
#include "support/json_read.hpp"
#include "support/rfc3339.hpp"

namespace tarnwick::telemetry {
namespace {

constexpr std::string_view kQueueDocumentKeys[] = {"installId", "items"};
// The order counts: an item may also be written as an array, whose values are matched to these
// keys by position.
constexpr std::string_view kQueuedEventKeys[] = {"eventId", "occurredAt", "event"};

support::JsonResult<QueuedEvent> read_queued_event(const support::Json& value,
                                                   const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record,
                      support::RecordReader::open(value, path,
                                                  {kQueuedEventKeys, support::UnknownKeys::Reject,
                                                   /*by_position=*/true}));
  TW_ASSIGN_OR_RETURN(std::string event_id, record.required("eventId", support::read_string));
  TW_ASSIGN_OR_RETURN(std::string occurred_at, record.required("occurredAt", support::read_string));
  TW_ASSIGN_OR_RETURN(auto kind,
                      record.required("event", core::telemetry::read_telemetry_event_kind));
  QueuedEvent event{std::move(event_id), std::move(occurred_at), std::move(kind)};
  return event;
}

support::JsonResult<std::vector<QueuedEvent>> read_queued_events(const support::Json& value,
                                                                 const std::string& path) {
  if (!value.is_array())
    return support::unexpected(support::invalid_type(value, "a sequence", path));
  std::vector<QueuedEvent> events;
  events.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The index joins the path, so an error in the third element is reported under a path ending
    // in [2].
    TW_ASSIGN_OR_RETURN(QueuedEvent event,
                        read_queued_event(value[i], path + "[" + std::to_string(i) + "]"));
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace

std::optional<std::string> occurred_at_utc(std::string_view text) {
  auto nanoseconds = support::parse_rfc3339(text);
  if (!nanoseconds) return std::nullopt;
  auto instant =
      std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(*nanoseconds));
  // Rounds down, not towards zero, so times before 1970 keep their own day: one second before the
  // epoch is 1969-12-31, where truncation would give 1970-01-01.
  std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(instant)};
  char written[32];
  std::snprintf(written, sizeof(written), "%04d-%02u-%02uT00:00:00Z", int(day.year()),
                unsigned(day.month()), unsigned(day.day()));
  return std::string(written);
}

std::optional<QueuedEvent> QueuedEvent::create(std::string_view occurred_at,
                                               core::telemetry::TelemetryEventKind kind) {
  auto day = occurred_at_utc(occurred_at);
  if (!day) return std::nullopt;
  return QueuedEvent{random_uuid_v4(), std::move(*day), kind};
}

TelemetryQueueDocument TelemetryQueueDocument::fresh() {
  return TelemetryQueueDocument{random_uuid_v4(), {}};
}

void TelemetryQueueDocument::push(QueuedEvent event) {
  if (items.size() >= kMaxItems) {
    // Leaves kMaxItems - 1 items, making room for the new one: a list of 1000 loses 1, and a list
    // of 1500 loses 501 and keeps 999.
    items.erase(items.begin(), items.begin() + std::ptrdiff_t(items.size() - kMaxItems + 1));
  }
  items.push_back(std::move(event));
}

// Keeps the order and ids of the surviving items. A day already in written form maps to itself, so
// a second call returns false.
bool TelemetryQueueDocument::normalize_occurred_at() {
  bool changed = false;
  std::vector<QueuedEvent> kept;
  kept.reserve(items.size());
  for (QueuedEvent& item : items) {
    auto day = occurred_at_utc(item.occurred_at);
    if (!day) {
      // A removed item counts as a change even when all the others stay as they were.
      changed = true;
      continue;
    }
    if (*day != item.occurred_at) {
      changed = true;
      item.occurred_at = std::move(*day);
    }
    kept.push_back(std::move(item));
  }
  // The survivors were moved out of `items`, so the list must be replaced even when nothing
  // changed.
  items = std::move(kept);
  return changed;
}

support::Json to_json(const TelemetryQueueDocument& document) {
  support::Json items = support::Json::array();
  for (const QueuedEvent& item : document.items) {
    support::Json entry = support::Json::object();
    entry["eventId"] = item.event_id;
    entry["occurredAt"] = item.occurred_at;
    entry["event"] = core::telemetry::to_json(item.event);
    items.push_back(std::move(entry));
  }
  support::Json body = support::Json::object();
  body["installId"] = document.install_id;
  body["items"] = std::move(items);
  return body;
}

support::JsonResult<TelemetryQueueDocument> read_telemetry_queue_document(
    const support::Json& body) {
  TW_ASSIGN_OR_RETURN(
      auto record,
      support::RecordReader::open(body, "", {kQueueDocumentKeys, support::UnknownKeys::Reject}));
  TelemetryQueueDocument document;
  // Only the type is checked, so an empty id is accepted, as in the default document.
  TW_ASSIGN_OR_RETURN(document.install_id, record.required("installId", support::read_string));
  TW_ASSIGN_OR_RETURN(document.items, record.required("items", read_queued_events));
  return document;
}

}  // namespace tarnwick::telemetry
