/*
 * Decides whether an Apple event may be sent by combining the core's tickets with a fresh reading
 * from the permission backend. Pastes, Enters and probes need both, in that order; a focus relies
 * on the core's tickets alone. A reply that does not arrive counts as a refusal throughout.
 */
#include "src/transports/lane/automation_gate.hpp"

#include <fmt/format.h>

#include <mutex>

#include "src/permissions/requirement_table.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/lane/type_names.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::lane {

using permissions::terminal_tcc::TccInspection;

AutomationCheck fresh_automation(const core::CoreHandle& core,
                                 const permissions::terminal_tcc::TccBackend& backend,
                                 core::PermissionRequirement requirement) {
  const std::size_t index = permissions::row_of(requirement).index;
  // The job holds the backend by reference, so the backend must outlive it; the index is copied.
  auto answer = BlockingJob<TccInspection>([&backend, index] {
                  return backend.inspect(index).inspection;
                }).wait();
  // A lost job becomes Failed with code 0, so it takes the same path as any other reading that is
  // not granted.
  const TccInspection inspection = answer ? *answer : TccInspection{TccInspection::Kind::Failed, 0};
  if (inspection.kind == TccInspection::Kind::Granted) return AutomationCheck::Granted;
  // Returns ahead of the log line and refresh, because a stopped application does not show the
  // core's view to be wrong.
  if (inspection.kind == TccInspection::Kind::TargetNotRunning) {
    return AutomationCheck::TargetNotRunning;
  }
  support::diag(fmt::format(
      "{} reads {} on a prompt-free check although the core projected it Granted; no Apple "
      "event was sent and permissions are being re-inspected",
      requirement_type_name(requirement), inspection.debug()));
  (void)core.refresh_permissions();
  // The refresh reply is discarded: even if it finds the permission granted, this call still
  // refuses.
  return AutomationCheck::NotGranted;
}

bool injection_authority(const core::CoreHandle& core,
                         const permissions::terminal_tcc::TccBackend& backend,
                         std::optional<core::TransportActKind> act) {
  constexpr auto kRequirement = core::PermissionRequirement::Iterm2Automation;
  if (act == core::TransportActKind::Focus) {
    return authorize_user_apple_events(core, kRequirement);
  }
  // The core is asked first, so a refusal here costs no backend inspection.
  if (!core.consume_granted_permission(kRequirement).value_or(false)) return false;
  return fresh_automation(core, backend, kRequirement) == AutomationCheck::Granted;
}

bool authorize_user_apple_events(const core::CoreHandle& core,
                                 core::PermissionRequirement requirement) {
  // One mutex serves every requirement. It is not recursive, so nothing called below may come back
  // into this function on the same thread.
  static std::mutex lock;
  std::lock_guard held(lock);
  if (core.consume_granted_permission(requirement).value_or(false)) return true;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto gate = core.request_permission_ticket(requirement);
    // Points into gate, so it is valid only within this pass of the loop.
    const auto* ticket = gate ? std::get_if<core::permission_gate::Ticket>(&*gate) : nullptr;
    if (!ticket) return false;
    if (core.consume_permission_ticket(ticket->ticket, requirement).value_or(false)) return true;
    if (attempt == 2) return false;
    // Reached only after the first refusal. If the state still reads Granted, a second ticket is
    // requested; if it reads Revoked, the answer is false after one.
    auto snapshot = core.snapshot();
    if (!snapshot ||
        snapshot->permissions.get(requirement).state != core::PermissionState::Granted) {
      return false;
    }
  }
  return false;
}

}  // namespace tarnwick::transports::lane
