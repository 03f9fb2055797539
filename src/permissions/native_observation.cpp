/*
 * Translates the kind of a native answer into a core observation, consulting from_request and the
 * permission's service only when consent is needed, and logging the raw status of a failed probe.
 */
#include "src/permissions/native_observation.hpp"

#include <string>

#include "src/permissions/requirement_table.hpp"
#include "support/fatal.hpp"

namespace tarnwick::permissions::adapter {

core::PermissionObservation NativeObservation::into_core(
    core::PermissionRequirement requirement) const {
  using K = terminal_tcc::TccInspection::Kind;
  using O = core::PermissionObservation;
  const RequirementRow& row = row_of(requirement);
  switch (inspection.kind) {
    case K::Granted:
      return O::Granted;
    case K::NeedsConsentOrDenied:
      // Tested before the service, so a requested automation permission gives PromptShown and not
      // ConsentRequired.
      if (from_request) return O::PromptShown;
      return row.service == core::PermissionService::Automation ? O::ConsentRequired
                                                                : O::NotGranted;
    case K::Denied:
      return O::Denied;
    case K::TargetNotRunning:
      return O::TargetNotRunning;
    // Leaves the switch instead of returning, to reach the log line below.
    case K::Failed:
      break;
  }
  support::diag(std::string(row.label) + " returned native status " + std::to_string(status),
                "tarnwick [permissions] ");
  return O::Failed;
}

}  // namespace tarnwick::permissions::adapter
