#pragma once
// The five permission entries, one per requirement, always all present and always in
// requirement order.

#include <array>

#include "core/model/permissions/permission_entry.hpp"
#include "core/model/permissions/permission_requirement.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

class Permissions {
 public:
  // Each requirement's initial entry.
  Permissions();

  const PermissionEntry& get(PermissionRequirement requirement) const {
    return entries_[ordinal(requirement)];
  }
  PermissionEntry& get(PermissionRequirement requirement) { return entries_[ordinal(requirement)]; }

  // Clears the entry's reason and prompt; its state stays.
  void withdraw_explanation(PermissionRequirement requirement);

  // The entries in requirement order.
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  bool operator==(const Permissions&) const = default;

 private:
  std::array<PermissionEntry, kPermissionRequirementCount> entries_;
};

// One object keyed by the requirement names in requirement order.
support::Json to_json(const Permissions& permissions);

}  // namespace tarnwick::core
