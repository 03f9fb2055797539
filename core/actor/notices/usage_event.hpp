#pragma once
// How a domain event becomes a usage event while the user has granted usage sharing:
// the context the core builds from its candidate list and the Drop in flight, and the
// mapping itself. Pure functions; called on the core actor's task.

#include <optional>
#include <vector>

#include "core/actor/notices/domain_events.hpp"
#include "core/model/sessions/transport.hpp"
#include "core/model/snapshot/session_entry.hpp"
#include "core/model/telemetry/telemetry_event.hpp"

namespace tarnwick::core::telemetry {

// The context of the rows in candidate order and the Drop in flight's target transport.
TelemetryContext usage_context(const std::vector<SessionEntry>& ordered_rows,
                               std::optional<Transport> drop_transport);

// None for the kinds that are never reported (ignored captures, cancelled Drops) and for
// a safety block while no Drop target is known.
std::optional<TelemetryEventKind> from_domain(const DomainEventKind& kind,
                                              TelemetryContext context);

}  // namespace tarnwick::core::telemetry
