#pragma once
// The permission facts the capability rules read: each requirement's state, and the
// closed form (granted, refused, pending, app missing) a rule decides on.

#include <array>
#include <cstdint>

#include "core/model/permissions/permission_requirement.hpp"
#include "core/model/permissions/permission_state.hpp"
#include "core/model/permissions/permissions.hpp"

namespace tarnwick::core {

enum class ClosedFact : std::uint8_t {
  Granted = 0,
  Refused = 1,     // userDeclined, denied, revoked
  Pending = 2,     // notDetermined, awaitingConsent, requesting
  AppMissing = 3,  // targetUnavailable
};

ClosedFact close_fact(PermissionState state);

// The raw states of the five requirements, in requirement order.
struct PermissionFacts {
  std::array<PermissionState, kPermissionRequirementCount> states{};

  bool operator==(const PermissionFacts&) const = default;

  PermissionState state(PermissionRequirement requirement) const {
    return states[ordinal(requirement)];
  }
  ClosedFact closed(PermissionRequirement requirement) const {
    return close_fact(state(requirement));
  }

  static PermissionFacts from_projection(const Permissions& permissions);
};

}  // namespace tarnwick::core
