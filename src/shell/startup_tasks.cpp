/*
 * Passes start-up facts and permission requests to the core through copies of its handle. The
 * start-up task works in a fixed order, since the answer to its last request decides whether it
 * opens the folder's gate. The other two functions never touch the folder.
 */
#include "src/shell/startup_tasks.hpp"

#include <variant>

#include "src/permissions/permission_adapter.hpp"
#include "support/concurrency/elastic_pool.hpp"

namespace tarnwick::shell {

void run_startup_task(core::CoreHandle core, std::shared_ptr<persistence::DomainDir> dir,
                      PreviousRunFacts facts, std::shared_ptr<const support::ClockPort> clock) {
  if (facts.ended_abnormally) core.report_abnormal_termination(clock->now());
  if (facts.marker_failed) {
    core.report_storage_degraded(
        core::StorageDegradation{core::StorageDegradation::RunMarkerUnavailable{}});
  }
  // Empty when no answer came; QueueFull and QueueClosed are answers, yet they too leave the sweep
  // unqueued.
  auto dispatch = core.startup_sweep(clock->now());
  // Only a sweep the storage worker took opens the gate by itself.
  if (!dispatch || !std::holds_alternative<core::PortDispatch::Queued>(dispatch->value)) {
    dir->mark_swept();
  }
}

void run_permission_tickets(core::CoreHandle core, core::ScanLanes lanes) {
  using core::PermissionRequirement;
  // The cmux and detect-only lanes have no row, so a run with only those requests nothing.
  const std::pair<bool, PermissionRequirement> tickets[] = {
      {lanes.apple_terminal, PermissionRequirement::TerminalAutomation},
      {lanes.iterm2, PermissionRequirement::Iterm2Automation},
      {lanes.ghostty, PermissionRequirement::GhosttyAutomation},
  };
  for (const auto& [scanned, requirement] : tickets) {
    if (scanned) core.request_permission_ticket(requirement);
  }
}

std::function<void()> activation_callback(core::CoreHandle core) {
  // std::function needs a copyable target, so the pool is shared and all copies spawn on it.
  auto jobs = std::make_shared<support::ElasticPool>("tarnwick-activation");
  return [core = std::move(core), jobs] {
    jobs->spawn([core] { permissions::adapter::refresh_on_activation(core); });
  };
}

}  // namespace tarnwick::shell
