/*
 * Turns domain events into usage events in two steps: usage_context condenses the candidate rows
 * and the Drop's target into a context, and from_domain combines that context with the event's
 * kind. Both work on their arguments alone, so an event reports the sessions as they were when its
 * context was built.
 */
#include "core/actor/notices/usage_event.hpp"

#include "core/model/overloaded.hpp"

namespace tarnwick::core::telemetry {

TelemetryContext usage_context(const std::vector<SessionEntry>& ordered_rows,
                               std::optional<Transport> drop_transport) {
  TelemetryContext context;
  context.session_count = from_count(ordered_rows.size());
  // The first row speaks for the whole list, so the caller's order decides which agent and
  // transport are reported. With no rows, both keep the context's defaults.
  if (!ordered_rows.empty()) {
    context.agent = from_core(ordered_rows.front().agent);
    context.transport = from_core(ordered_rows.front().key.transport);
  }
  if (drop_transport) context.drop_transport = from_core(*drop_transport);
  return context;
}

std::optional<TelemetryEventKind> from_domain(const DomainEventKind& kind,
                                              TelemetryContext context) {
  using K = TelemetryEventKind;
  using Event = std::optional<K>;
  // There is no catch-all handler, so a new domain event kind fails to compile until someone
  // decides here whether it is reported.
  return std::visit(
      Overloaded{
          [](const domain_event::AbnormalTermination&) -> Event {
            return K{K::AbnormalExitDetected{}};
          },
          [&](const domain_event::CaptureStarted&) -> Event {
            return K{
                K::CaptureStarted{context.agent, coarse(context.transport), context.session_count}};
          },
          [&](const domain_event::CaptureCancelled&) -> Event {
            return K{K::CaptureCancelled{context.agent, coarse(context.transport),
                                         context.session_count}};
          },
          [](const domain_event::CaptureIgnored&) -> Event { return std::nullopt; },
          [](const domain_event::DropCancelled&) -> Event { return std::nullopt; },
          [&](const domain_event::SafetyBlocked& blocked) -> Event {
            if (!context.drop_transport) return std::nullopt;
            return K{K::SafetyValidationFailed{*context.drop_transport, blocked.failure_category}};
          },
      },
      kind);
}

}  // namespace tarnwick::core::telemetry
