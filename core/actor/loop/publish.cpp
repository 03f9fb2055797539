/*
 * Turns the core's working state into the next numbered snapshot. publish() settles the update
 * toast, resolves the remembered targets and raises the revision before it hands the snapshot to
 * the cell, so readers get these changes together. project_permissions() only rewrites the
 * permissions in the working snapshot; they reach the cell with a later publish().
 */
#include <fmt/format.h>

#include <limits>

#include "core/actor/loop/core_state.hpp"
#include "support/fatal.hpp"

namespace tarnwick::core {
namespace {

// Both actions carry offer_id, for which publish() passes the policy's generation, so a press
// names the offer it was shown for.
ToastRequest update_available_toast(const std::string& version, std::uint64_t offer_id) {
  ToastRequest request;
  request.message = fmt::format("Tarnwick {} is available.", version);
  request.user_action = "Install when you are ready to restart Tarnwick.";
  request.actions = {ToastAction::for_kind({ToastActionKind::InstallUpdate{offer_id}}),
                     ToastAction::for_kind({ToastActionKind::LaterUpdate{offer_id}})};
  request.priority = 2;
  request.outcome = ToastOutcome::UpdateAvailable;
  return request;
}

// The terminals that can be switched off in settings, with the requirements they use.
struct TerminalRequirements {
  // A pointer to member, so one loop can read a different settings field for each terminal.
  TransportActivation Settings::*activation;
  std::vector<PermissionRequirement> requirements;
};

const std::vector<TerminalRequirements>& terminal_requirements() {
  static const std::vector<TerminalRequirements> table = {
      {&Settings::iterm2_activation, {PermissionRequirement::Iterm2Automation}},
      {&Settings::apple_terminal_activation, {PermissionRequirement::TerminalAutomation}},
      {&Settings::ghostty_activation,
       {PermissionRequirement::GhosttyAutomation, PermissionRequirement::GhosttyAccessibility,
        PermissionRequirement::GhosttyPostEvent}},
  };
  return table;
}

}  // namespace

std::optional<support::MonotonicInstant> earliest_deadline(
    std::optional<support::MonotonicInstant> first,
    std::optional<support::MonotonicInstant> second) {
  // An empty deadline means there is none, so the other one wins; two empty ones give empty.
  if (!first) return second;
  if (!second) return first;
  return *second < *first ? second : first;
}

// Holds just the key and auxiliary transports, so a changed title leaves the signature equal.
std::vector<VisibleRow> visible_signature(const std::vector<SessionEntry>& sessions) {
  std::vector<VisibleRow> rows;
  rows.reserve(sessions.size());
  for (const auto& row : sessions) rows.push_back({row.key, row.auxiliary_transports});
  return rows;
}

void CoreState::publish(SnapshotCell& cell) {
  const bool busy = capture_active || snapshot.active_drop.has_value();
  if (busy) toasts.clear_update_toast(snapshot.toasts);
  // The offer only fills an empty list and never displaces another toast. It is tried at each
  // publish, so it appears once the core is idle and the list is clear.
  if (!busy && snapshot.toasts.empty()) {
    if (const auto* offer = std::get_if<updater::Offer>(&update_policy.state)) {
      toasts.admit(snapshot.toasts,
                   update_available_toast(offer->version, update_policy.generation));
    }
  }

  // The remembered targets, resolved against the registry and the session rows now.
  snapshot.last_successful_target = last_target.projection(registry, snapshot.sessions);
  snapshot.session_slots = session_slots.projection(registry, snapshot.sessions);

  // Checked before the increment, which would otherwise wrap to 0 and make revisions run
  // backwards.
  if (snapshot.revision == std::numeric_limits<std::uint64_t>::max()) {
    support::fatal("revision overflow: the revision namespace is strictly monotonic (AD-4)");
  }
  ++snapshot.revision;

  if (telemetry) {
    // Must come before cell.publish() below, while the cell still holds the previous snapshot to
    // compare with.
    const auto previous = cell.read();
    if (previous.value->settings.telemetry_consent == TelemetryConsent::Granted &&
        snapshot.settings.telemetry_consent != TelemetryConsent::Granted) {
      telemetry->withdrawals.increment();
    }
  }

  cell.publish(snapshot);
}

void CoreState::project_permissions() {
  std::vector<PermissionRequirement> forced_off;
  for (const auto& terminal : terminal_requirements()) {
    if (snapshot.settings.*terminal.activation != TransportActivation::ForcedOff) continue;
    forced_off.insert(forced_off.end(), terminal.requirements.begin(), terminal.requirements.end());
  }
  for (auto requirement : forced_off) {
    const auto& prompt = permission_domain.entries.get(requirement).prompt;
    if (!prompt) continue;
    // Copied out because prompt refers into the entry that answer_prompt() works on.
    const PermissionPromptId id = prompt->id;
    permission_domain.answer_prompt(id, false);
  }
  // Taken after the prompts are answered, so it shows them as declined. The explanations are then
  // withdrawn from this projection, not from the domain.
  Permissions projected = permission_domain.projection();
  for (auto requirement : forced_off) projected.withdraw_explanation(requirement);
  snapshot.permissions = std::move(projected);
}

}  // namespace tarnwick::core
