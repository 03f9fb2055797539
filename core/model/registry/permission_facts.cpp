/*
 * Reduces a permission's detailed state to the closed fact a rule decides on, and copies the
 * states out of a permissions projection into an array indexed by requirement ordinal.
 */
#include "core/model/registry/permission_facts.hpp"

namespace tarnwick::core {

ClosedFact close_fact(PermissionState state) {
  switch (state) {
    case PermissionState::Granted:
      return ClosedFact::Granted;
    case PermissionState::UserDeclined:
    case PermissionState::Denied:
    case PermissionState::Revoked:
      return ClosedFact::Refused;
    case PermissionState::NotDetermined:
    case PermissionState::AwaitingConsent:
    case PermissionState::Requesting:
      return ClosedFact::Pending;
    case PermissionState::TargetUnavailable:
      return ClosedFact::AppMissing;
  }
  // A value that no case names ends up here and counts as pending, so it can never pass for
  // granted.
  return ClosedFact::Pending;
}

PermissionFacts PermissionFacts::from_projection(const Permissions& permissions) {
  // Permissions always holds all five entries, so there is nothing to miss here.
  PermissionFacts facts;
  for (PermissionRequirement requirement : kPermissionRequirements) {
    facts.states[ordinal(requirement)] = permissions.get(requirement).state;
  }
  return facts;
}

}  // namespace tarnwick::core
