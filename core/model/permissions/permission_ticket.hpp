#pragma once
// One-use permission tickets: a terminal adapter gets one before it sends Apple events
// or synthetic input and redeems it right before acting.

#include <cstdint>

#include "core/model/permissions/permission_requirement.hpp"

namespace tarnwick::core {

// What the caller holds.
struct PermissionTicket {
  std::uint64_t id;        // one counter, from 0
  std::uint64_t sequence;  // the entry's observed sequence when the ticket was minted
  PermissionRequirement requirement;

  bool operator==(const PermissionTicket&) const = default;
};

// What the domain keeps, under the ticket's id.
struct RegisteredPermissionTicket {
  std::uint64_t sequence;
  PermissionRequirement requirement;

  bool operator==(const RegisteredPermissionTicket&) const = default;
};

}  // namespace tarnwick::core
