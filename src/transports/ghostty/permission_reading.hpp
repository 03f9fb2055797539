#pragma once
// The two ways the Ghostty lanes learn where the permissions stand. From the core: the
// latest snapshot's projection (all five notDetermined when the core gives none), which
// decides a read refused for want of a ticket. Live, once the lane holds a redeemed
// ticket: Ghostty Automation from the backend's prompt-free status and Accessibility
// from the process's trust, the other three notDetermined.
//
// Threading: snapshot_permission_facts waits for the core's answer; live_permission_facts
// blocks on the backend, so it runs in a lane's blocking job.

#include <cstdint>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/registry/permission_facts.hpp"
#include "src/permissions/tcc_backend.hpp"

namespace tarnwick::transports::ghostty {

core::PermissionFacts snapshot_permission_facts(const core::CoreHandle& core);

struct LivePermissions {
  core::PermissionFacts facts;
  std::int32_t automation_status = 0;  // Ghostty's Apple-event permission result code
};

LivePermissions live_permission_facts(const permissions::terminal_tcc::TccBackend& backend);

// Whether the backend still says Ghostty Automation is granted.
bool automation_still_granted(const permissions::terminal_tcc::TccBackend& backend);

}  // namespace tarnwick::transports::ghostty
