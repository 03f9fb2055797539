// Permission requests: gates for terminal adapters, the user's answer to a consent
// prompt, re-inspection, the adapter's reports, and the briefing after a tmux session
// that no terminal window shows was brought forward.

#include "core/actor/requests/permission_requests.hpp"

#include "core/actor/loop/core_state.hpp"

namespace tarnwick::core {

// Permission requests pass through the permission domain, which keeps the entries, the prompts and
// what is outstanding, and leave through the permission port. A gate may open a prompt and sends
// an inspection; an allowed prompt sends the real request; the adapter's report then updates the
// entry and can release an inspection that had to wait. Domain changes must be projected into the
// snapshot before a publish, or the pages would see the old state. A terminal forced off in the
// settings is stopped before its gate or its consent reaches the port; the three Ghostty
// requirements share one such setting.
bool terminal_forced_off(const Settings& settings, PermissionRequirement requirement) {
  switch (requirement) {
    case PermissionRequirement::Iterm2Automation:
      return settings.iterm2_activation == TransportActivation::ForcedOff;
    case PermissionRequirement::TerminalAutomation:
      return settings.apple_terminal_activation == TransportActivation::ForcedOff;
    case PermissionRequirement::GhosttyAutomation:
    case PermissionRequirement::GhosttyAccessibility:
    case PermissionRequirement::GhosttyPostEvent:
      break;
  }
  return settings.ghostty_activation == TransportActivation::ForcedOff;
}

// A null cell projects a change into the snapshot without publishing it, which leaves the publish
// to the caller.
PermissionGateResult CoreState::gate_permission(PermissionRequirement requirement,
                                                SnapshotCell* cell) {
  if (terminal_forced_off(snapshot.settings, requirement)) {
    return permission_gate::Refused{permission_domain.entries.get(requirement).state};
  }
  const PermissionGate gate = permission_domain.gate(requirement);
  if (gate.changed) {
    project_permissions();
    if (cell) publish(*cell);
  }
  // Sent even when the gate already gave a ticket, so a permission changed outside the application
  // is noticed later. The result returned here does not wait for that inspection.
  permission_domain.dispatch(permission_port, requirement, PermissionRequestKind::Inspect);
  return gate.result;
}

PermissionConsentResult CoreState::answer_permission_prompt(const PermissionPromptId& prompt,
                                                            bool allow, SnapshotCell& cell) {
  const auto requirement = permission_domain.prompt_requirement(prompt);
  // An unknown prompt has no requirement, so the settings are not consulted for it; the outcome
  // below turns it away.
  const bool effective =
      allow && !(requirement && terminal_forced_off(snapshot.settings, *requirement));
  const PermissionPromptAnswer answer = permission_domain.answer_prompt(prompt, effective);
  if (answer.outcome == PermissionPromptOutcome::UnknownPrompt || !answer.requirement) {
    return PermissionConsentResult::UnknownPrompt;
  }
  project_permissions();
  // The answer is shown before the request is sent. If the queue is then full or closed, the
  // failure is projected and published as well, so such an answer moves the revision by two.
  publish(cell);
  if (answer.outcome == PermissionPromptOutcome::Declined) return PermissionConsentResult::Declined;

  const PermissionDispatch sent = permission_domain.dispatch(permission_port, *answer.requirement,
                                                             PermissionRequestKind::Request);
  if (sent == PermissionDispatch::Sent || sent == PermissionDispatch::AlreadyPending) {
    return PermissionConsentResult::Requested;
  }
  permission_domain.dispatch_failed(*answer.requirement);
  project_permissions();
  publish(cell);
  return sent == PermissionDispatch::Full ? PermissionConsentResult::Full
                                          : PermissionConsentResult::Closed;
}

PermissionRefreshResult CoreState::refresh_permissions() {
  PermissionRefreshResult result;
  for (std::size_t i = 0; i < kPermissionRequirementCount; ++i) {
    // Relies on the enumerators running from zero without gaps up to kPermissionRequirementCount.
    const auto requirement = static_cast<PermissionRequirement>(i);
    switch (
        permission_domain.dispatch(permission_port, requirement, PermissionRequestKind::Inspect)) {
      case PermissionDispatch::Sent:
        ++result.sent;
        break;
      case PermissionDispatch::AlreadyPending:
        ++result.already_pending;
        break;
      case PermissionDispatch::Full:
        ++result.full;
        break;
      case PermissionDispatch::Closed:
        ++result.closed;
        break;
    }
  }
  return result;
}

PermissionReportApply CoreState::apply_permission_report(const PermissionReport& report,
                                                         SnapshotCell& cell) {
  const PermissionReportApply applied = permission_domain.apply_report(report);
  // The order of the two conditions matters: an ignored report must not use up the queued
  // inspection. A report that changes nothing can still release it.
  if (applied != PermissionReportApply::Ignored &&
      permission_domain.take_queued_inspection(report.requirement)) {
    permission_domain.dispatch(permission_port, report.requirement, PermissionRequestKind::Inspect);
  }
  if (applied == PermissionReportApply::Changed) {
    project_permissions();
    publish(cell);
  }
  return applied;
}

bool CoreState::brief_unhosted_focus(const SessionKey& key) {
  if (key.transport != Transport::Tmux) return false;
  if (registry.focus_host(key)) return false;
  bool opened = false;
  for (const auto requirement :
       {PermissionRequirement::TerminalAutomation, PermissionRequirement::Iterm2Automation,
        PermissionRequirement::GhosttyAutomation}) {
    // Entries that are already decided are skipped, so neither a prompt nor an inspection results
    // for them.
    if (permission_domain.entries.get(requirement).state != PermissionState::NotDetermined) {
      continue;
    }
    // A moved counter is the sign that the gate opened a new prompt. With three undecided entries
    // and the counter at 0, it goes to 1, 2 and 3 and the answer is true; on a second call the
    // prompts are already open, the counter stays at 3 and the answer is false.
    const auto prompts_before = permission_domain.next_prompt_number;
    gate_permission(requirement, nullptr);
    opened = opened || permission_domain.next_prompt_number != prompts_before;
  }
  return opened;
}

}  // namespace tarnwick::core
