// Domain events, their usage events, and the automation permission helpers.

#include <fmt/format.h>

#include "core/actor/loop/core_state.hpp"
#include "core/actor/notices/usage_event.hpp"
#include "core/actor/scans/candidate_order.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kAutomationPlace = "System Settings > Privacy & Security > Automation";

// Every requirement other than the two named cases reads as Ghostty, so a new terminal needs its
// own case here or the notes will name the wrong one.
std::string_view terminal_name(PermissionRequirement requirement) {
  switch (requirement) {
    case PermissionRequirement::Iterm2Automation:
      return "iTerm2";
    case PermissionRequirement::TerminalAutomation:
      return "Terminal.app";
    default:
      break;
  }
  return "Ghostty";
}

}  // namespace

void CoreState::emit_domain_event(std::string at, std::optional<std::string> drop,
                                  DomainEventKind kind) {
  std::optional<telemetry::TelemetryEventKind> usage;
  // Without a telemetry sink or granted consent, usage stays empty and the event goes to the local
  // log alone. The candidates are not even ordered then.
  if (telemetry && snapshot.settings.telemetry_consent == TelemetryConsent::Granted) {
    const auto ordered = order_candidates(snapshot.sessions, snapshot.settings.sort_recent_first,
                                          recency_map(snapshot.sessions));
    // Must run before the emit calls below, which move kind into the log.
    usage =
        telemetry::from_domain(kind, telemetry::usage_context(ordered, drop_target_transport()));
  }
  if (usage) {
    // Copied before the log takes the text.
    TelemetryRequest request{at, telemetry->withdrawals.get(), std::move(*usage)};
    // The log gets the event before the queue is tried, so a lost usage event never costs the log
    // its entry.
    domain_events.emit(std::move(at), std::move(drop), std::move(kind));
    telemetry->queue->try_send(std::move(request));  // a full or closed queue loses it
    return;
  }
  domain_events.emit(std::move(at), std::move(drop), std::move(kind));
}

void CoreState::record_abnormal_termination(std::string at) {
  emit_domain_event(std::move(at), std::nullopt, domain_event::AbnormalTermination{});
}

void CoreState::record_capture_started(std::string at) {
  emit_domain_event(std::move(at), std::nullopt, domain_event::CaptureStarted{});
}

void CoreState::record_capture_cancelled(std::string at) {
  emit_domain_event(std::move(at), std::nullopt, domain_event::CaptureCancelled{});
}

void CoreState::record_capture_ignored(std::string at) {
  emit_domain_event(std::move(at), std::nullopt, domain_event::CaptureIgnored{});
}

// True only when the state is Granted, the gate yields a ticket and consume_ticket accepts it. The
// earlier checks return before anything is consumed.
bool CoreState::consume_granted_automation_ticket(PermissionRequirement requirement) {
  if (permission_domain.entries.get(requirement).state != PermissionState::Granted) return false;
  // Held in a local because granted points into it.
  const PermissionGate gate = permission_domain.gate(requirement);
  const auto* granted = std::get_if<permission_gate::Ticket>(&gate.result);
  if (!granted) return false;
  return permission_domain.consume_ticket(granted->ticket, requirement);
}

// The texts begin with a space so that they can follow another sentence. None means an unknown
// code or no refused permission among those looked at.
std::optional<std::string> CoreState::automation_settings_note(std::uint8_t terminal_code) const {
  std::vector<PermissionRequirement> looked_at;
  switch (terminal_code) {
    case 0:
      // Code 0 does not settle on one terminal, so all three permissions are looked at.
      looked_at = {PermissionRequirement::GhosttyAutomation,
                   PermissionRequirement::Iterm2Automation,
                   PermissionRequirement::TerminalAutomation};
      break;
    case 1:
      looked_at = {PermissionRequirement::Iterm2Automation};
      break;
    case 2:
      looked_at = {PermissionRequirement::TerminalAutomation};
      break;
    case 3:
      looked_at = {PermissionRequirement::GhosttyAutomation};
      break;
    default:
      return std::nullopt;
  }
  std::vector<PermissionRequirement> refused;
  for (auto requirement : looked_at) {
    const auto state = snapshot.permissions.get(requirement).state;
    // Only an explicit refusal counts; in any other state the note would send the user to a switch
    // that may not be the cause.
    if (state == PermissionState::Denied || state == PermissionState::Revoked) {
      refused.push_back(requirement);
    }
  }
  if (refused.empty()) return std::nullopt;
  // Codes 1 to 3 look at one permission, so front() is the only entry. Code 1 with iTerm2 denied
  // names iTerm2 outright.
  if (terminal_code != 0) {
    return fmt::format(
        " Tarnwick is not allowed to control {0}: turn it on in {1} > Tarnwick > {0}.",
        terminal_name(refused.front()), kAutomationPlace);
  }
  // For code 0 with one refusal, the terminal is named but the advice stays conditional, as the
  // session may be in another one.
  if (refused.size() == 1) {
    return fmt::format(
        " Tarnwick is not allowed to control {0}. If that session is in {0}, allow it in {1} > "
        "Tarnwick > {0}.",
        terminal_name(refused.front()), kAutomationPlace);
  }
  // With two or three refusals under code 0, naming one could mislead, so the text names none.
  return fmt::format(
      " If Tarnwick is not allowed to control your terminal, turn it on in {} > Tarnwick.",
      kAutomationPlace);
}

}  // namespace tarnwick::core
