/*
 * Turns a domain event into the coarse usage event reported for it, or into nothing. usage_context
 * first reduces the candidate rows and the Drop's transport to buckets; usage_event_from_domain
 * then copies from that context only the fields the event kind carries. Capture events take the
 * agent, transport and session count, safety events take the Drop's transport, and an abnormal
 * termination takes none of them.
 */
#include "core/actor/usage_event.hpp"

#include "core/model/overloaded.hpp"

namespace tarnwick::core {
namespace {

// Grok and OpenCode are folded into Other, so they cannot be told apart in a usage event.
UsageAgent usage_agent(AgentKind agent) {
  switch (agent) {
    case AgentKind::ClaudeCode:
      return UsageAgent::ClaudeCode;
    case AgentKind::Codex:
      return UsageAgent::Codex;
    case AgentKind::Grok:
    case AgentKind::OpenCode:
      return UsageAgent::Other;
    case AgentKind::Unknown:
      break;
  }
  return UsageAgent::Unknown;
}

// From bucket 2 on, each bucket starts at a power of two: 3 sessions give 2, 4 give 3, 15 give 4
// and 16 give 5.
std::uint8_t session_count_bucket(std::size_t count) {
  if (count == 0) return 0;
  if (count == 1) return 1;
  if (count <= 3) return 2;
  if (count <= 7) return 3;
  if (count <= 15) return 4;
  return 5;
}

// Cmux, Muxy and DetectOnly share the ordinal of SshTmux; the other transports keep their own.
std::uint8_t usage_transport(Transport transport) {
  switch (transport) {
    case Transport::Cmux:
    case Transport::Muxy:
    case Transport::DetectOnly:
      return static_cast<std::uint8_t>(ordinal(Transport::SshTmux));
    default:
      return static_cast<std::uint8_t>(ordinal(transport));
  }
}

}  // namespace

UsageContext usage_context(const std::vector<SessionEntry>& ordered_rows,
                           std::optional<Transport> drop_transport) {
  UsageContext context;
  context.session_count = session_count_bucket(ordered_rows.size());
  // front() needs at least one row. Without rows the context keeps its defaults, an unknown agent
  // and transport 7.
  if (!ordered_rows.empty()) {
    context.agent = usage_agent(ordered_rows.front().agent);
    context.transport = usage_transport(ordered_rows.front().key.transport);
  }
  // The plain ordinal, not folded through usage_transport: a Drop to Cmux keeps Cmux's own value
  // here.
  if (drop_transport) context.drop_transport = static_cast<std::uint8_t>(ordinal(*drop_transport));
  return context;
}

std::optional<UsageEvent> usage_event_from_domain(const DomainEventKind& kind,
                                                  const UsageContext& context) {
  auto capture = [&](TelemetryEventKind event_kind) {
    UsageEvent event;
    event.kind = event_kind;
    event.agent = context.agent;
    event.transport = context.transport;
    event.session_count = context.session_count;
    return std::optional<UsageEvent>(event);
  };
  // The visitor must accept every alternative of the event kind and return one type throughout,
  // which is why the handlers returning nullopt or a bare event spell out their return type.
  return std::visit(
      Overloaded{
          [](const domain_event::AbnormalTermination&) -> std::optional<UsageEvent> {
            return UsageEvent{TelemetryEventKind::AbnormalExitDetected, {}, {}, {}, {}, {}};
          },
          [&](const domain_event::CaptureStarted&) {
            return capture(TelemetryEventKind::CaptureStarted);
          },
          [&](const domain_event::CaptureCancelled&) {
            return capture(TelemetryEventKind::CaptureCancelled);
          },
          [](const domain_event::CaptureIgnored&) -> std::optional<UsageEvent> {
            return std::nullopt;
          },
          [](const domain_event::DropCancelled&) -> std::optional<UsageEvent> {
            return std::nullopt;
          },
          [&](const domain_event::SafetyBlocked& blocked) -> std::optional<UsageEvent> {
            if (!context.drop_transport) return std::nullopt;
            UsageEvent event;
            event.kind = TelemetryEventKind::SafetyValidationFailed;
            event.drop_transport = context.drop_transport;
            event.failure_category = blocked.failure_category;
            return event;
          },
      },
      kind);
}

}  // namespace tarnwick::core
