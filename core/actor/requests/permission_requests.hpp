#pragma once
// The answers of the core's permission requests besides the domain's own.

#include <cstdint>

#include "core/model/permissions/permission_requirement.hpp"
#include "core/model/settings/settings.hpp"

namespace tarnwick::core {

enum class PermissionConsentResult { Requested, Declined, UnknownPrompt, Full, Closed };

// What a re-inspection of the five requirements did, one count per dispatch outcome.
struct PermissionRefreshResult {
  std::uint8_t sent = 0;
  std::uint8_t already_pending = 0;
  std::uint8_t full = 0;
  std::uint8_t closed = 0;

  bool operator==(const PermissionRefreshResult&) const = default;
};

// Whether the terminal the requirement belongs to is switched off in the settings.
bool terminal_forced_off(const Settings& settings, PermissionRequirement requirement);

}  // namespace tarnwick::core
