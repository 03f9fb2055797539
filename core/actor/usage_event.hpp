#pragma once
// The coarse usage event a domain event becomes while the user has granted usage-data
// consent. It carries only buckets taken at the moment of the event: the agent and
// terminal of the first candidate, how many candidates there were, and the transport of
// the Drop in flight.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/actor/domain_events.hpp"
#include "core/model/session_entry.hpp"
#include "core/model/transport.hpp"

namespace tarnwick::core {

enum class UsageAgent : std::uint8_t { ClaudeCode, Codex, Unknown, Other };

struct UsageContext {
  UsageAgent agent = UsageAgent::Unknown;
  std::uint8_t session_count = 0;              // bucket: 0, 1, 2-3, 4-7, 8-15, 16 or more -> 0..5
  std::uint8_t transport = 7;                  // first row's transport; cmux, muxy, detectOnly as 7
  std::optional<std::uint8_t> drop_transport;  // plain transport value of the Drop's target

  bool operator==(const UsageContext&) const = default;
};

// The context of the rows in candidate order and the Drop in flight's target transport.
UsageContext usage_context(const std::vector<SessionEntry>& ordered_rows,
                           std::optional<Transport> drop_transport);

enum class TelemetryEventKind : std::uint8_t {
  AbnormalExitDetected,
  CaptureStarted,
  CaptureCancelled,
  SafetyValidationFailed,
};

struct UsageEvent {
  TelemetryEventKind kind = TelemetryEventKind::CaptureStarted;
  std::optional<UsageAgent> agent;             // capture events
  std::optional<std::uint8_t> transport;       // capture events
  std::optional<std::uint8_t> session_count;   // capture events
  std::optional<std::uint8_t> drop_transport;  // safety events
  std::string failure_category;                // safety events

  bool operator==(const UsageEvent&) const = default;
};

// None for the kinds that are never reported (ignored captures, cancelled Drops) and for
// a safety block without a Drop transport.
std::optional<UsageEvent> usage_event_from_domain(const DomainEventKind& kind,
                                                  const UsageContext& context);

}  // namespace tarnwick::core
