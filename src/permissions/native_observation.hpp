#pragma once
// What one native probe produced, and the observation the core is told: the core's
// seven observations, chosen by whether the probe was an inspection or a request and by
// the kind of permission.

#include <cstdint>

#include "core/model/permissions/permission_report.hpp"
#include "src/permissions/tcc_inspection.hpp"

namespace tarnwick::permissions::adapter {

struct NativeObservation {
  bool from_request = false;  // false: from an inspection
  terminal_tcc::TccInspection inspection;
  std::int32_t status = 0;

  // Consent needed is "consent required" from an automation inspection, "not granted"
  // from an Accessibility or event-posting inspection and "prompt shown" from any
  // request. A failed probe writes "tarnwick [permissions] {label} returned native
  // status {status}" to standard error.
  core::PermissionObservation into_core(core::PermissionRequirement requirement) const;
};

}  // namespace tarnwick::permissions::adapter
