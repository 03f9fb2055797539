/*
 * Turns what was learnt about Ghostty into plain values: permission facts become three closed
 * facts, and the reported API, version and build select a measured column or none.
 */
#include "core/model/sessions/ghostty_observation.hpp"

namespace tarnwick::core {

GhosttyObservation GhosttyObservation::from_permission_facts(bool target_found, bool observed,
                                                             const PermissionFacts& facts) {
  return GhosttyObservation{target_found, observed,
                            facts.closed(PermissionRequirement::GhosttyAutomation),
                            facts.closed(PermissionRequirement::GhosttyAccessibility),
                            facts.closed(PermissionRequirement::GhosttyPostEvent)};
}

std::optional<GhosttyMeasuredColumn> GhosttyMeasuredColumn::from_observed_api(
    std::string_view version, std::string_view build, bool native_process_api) {
  // Tested before the version, so "1.3.1" build "15212" with the native process API gets this
  // column.
  if (native_process_api)
    return GhosttyMeasuredColumn{"native-process-api", true, false, false, true};
  // Both texts must match exactly; "1.3.1" with another build has no column.
  if (version == "1.3.1" && build == "15212") {
    return GhosttyMeasuredColumn{"1.3.1", false, true, true, false};
  }
  return std::nullopt;
}

}  // namespace tarnwick::core
