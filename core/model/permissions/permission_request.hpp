#pragma once
// What the core asks the platform permissions adapter, and how handing it over went.

#include <cstdint>

#include "core/model/permissions/permission_requirement.hpp"

namespace tarnwick::core {

enum class PermissionRequestKind {
  Inspect,  // read the current status without any macOS dialog
  Request,  // ask macOS, which may show its dialog
};

struct PermissionRequest {
  std::uint64_t token;     // one counter for all requirements, from 0
  std::uint64_t sequence;  // per requirement, from 1
  PermissionRequirement requirement;
  PermissionRequestKind kind;

  bool operator==(const PermissionRequest&) const = default;
};

// The request of a requirement that is in flight (at most one per requirement).
struct OutstandingPermissionRequest {
  std::uint64_t token;
  std::uint64_t sequence;
  PermissionRequestKind kind;

  bool operator==(const OutstandingPermissionRequest&) const = default;
};

enum class PermissionDispatch {
  Sent,
  AlreadyPending,  // nothing sent: the same kind is outstanding, or the inspection was queued
  Full,            // the permission queue had no room
  Closed,          // the adapter is gone
};

}  // namespace tarnwick::core
