/*
 * Reads permission states from the core's snapshot or directly from the backend, starting from
 * undetermined facts so that whatever is not learnt stays undetermined.
 */
#include "src/transports/ghostty/permission_reading.hpp"

#include "src/transports/ghostty/observation.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using core::PermissionRequirement;
using permissions::terminal_tcc::TccInspection;

// These ordinals both select what the backend inspects and index `facts.states`, so the two
// numberings must agree.
constexpr std::size_t kAutomationIndex = core::ordinal(PermissionRequirement::GhosttyAutomation);
constexpr std::size_t kAccessibilityIndex =
    core::ordinal(PermissionRequirement::GhosttyAccessibility);

}  // namespace

core::PermissionFacts snapshot_permission_facts(const core::CoreHandle& core) {
  auto snapshot = core.snapshot();
  if (!snapshot) return undetermined_facts();
  return core::PermissionFacts::from_projection(snapshot->permissions);
}

LivePermissions live_permission_facts(const permissions::terminal_tcc::TccBackend& backend) {
  LivePermissions live;
  live.facts = undetermined_facts();
  live.automation_status = backend.inspect(kAutomationIndex).status;
  live.facts.states[kAutomationIndex] = automation_state(live.automation_status);
  // Only a grant is recorded; another answer leaves Accessibility undetermined rather than denied.
  if (backend.inspect(kAccessibilityIndex).inspection.kind == TccInspection::Kind::Granted) {
    live.facts.states[kAccessibilityIndex] = core::PermissionState::Granted;
  }
  return live;
}

// Inspects the backend anew and judges by the inspection kind, not the status code.
bool automation_still_granted(const permissions::terminal_tcc::TccBackend& backend) {
  return backend.inspect(kAutomationIndex).inspection.kind == TccInspection::Kind::Granted;
}

}  // namespace tarnwick::transports::ghostty
