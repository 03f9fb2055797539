#pragma once
// The platform permissions adapter's answer to one request, and what applying it did.

#include <cstdint>

#include "core/model/permissions/permission_request.hpp"
#include "core/model/permissions/permission_requirement.hpp"

namespace tarnwick::core {

enum class PermissionObservation {
  Granted,           // macOS grants the permission
  NotGranted,        // an Accessibility or input-event check found no access
  ConsentRequired,   // an automation inspection found that consent was not given yet
  Denied,            // macOS refuses
  PromptShown,       // a request waits on the macOS dialog
  TargetNotRunning,  // the terminal application is not running
  Failed,            // the platform call failed
};

// Token, sequence, requirement and kind are copied from the request it answers.
struct PermissionReport {
  std::uint64_t token;
  std::uint64_t sequence;
  PermissionRequirement requirement;
  PermissionRequestKind kind;
  PermissionObservation observation;
};

enum class PermissionReportApply { Changed, Unchanged, Ignored };

}  // namespace tarnwick::core
