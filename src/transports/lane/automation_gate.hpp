#pragma once
// The automation gate the AppleScript lanes (iTerm2, Terminal.app) pass before they
// send an Apple event to a terminal application: macOS must allow it and the core must
// agree. No step sends an Apple event or shows a system prompt; an in-app consent
// prompt can only come from the core's answer to a ticket request.
//
//   fresh_automation            re-checks, without a prompt, a permission the core
//                               believes granted;
//   injection_authority         decides whether one iTerm2 act or probe may go ahead;
//   authorize_user_apple_events authorises an Apple event the user asked for (bringing
//                               a pane forward) by redeeming or obtaining a ticket.
//
// Threading: each runs on the calling lane's thread and waits for the core's replies;
// only the backend's inspection runs as a blocking job. authorize_user_apple_events
// serialises every user authorisation of the process on one lock, held across its
// requests to the core so that two focus acts never race for one ticket. That is the
// one lock any lane holds across a send to the core; it is safe because the core never
// takes it and answers each request without waiting on a lane.

#include <optional>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/acts_and_probes/failure_cause.hpp"
#include "core/model/permissions/permission_requirement.hpp"
#include "src/permissions/tcc_backend.hpp"

namespace tarnwick::transports::lane {

enum class AutomationCheck { Granted, TargetNotRunning, NotGranted };

// Granted and TargetNotRunning as the backend answers them. Any other answer writes
// the line that the core's projection was wrong, asks the core to re-inspect the
// permissions (awaiting its reply) and is NotGranted.
AutomationCheck fresh_automation(const core::CoreHandle& core,
                                 const permissions::terminal_tcc::TccBackend& backend,
                                 core::PermissionRequirement requirement);

// For an iTerm2 act (`act`) or probe (none): a focus goes to
// authorize_user_apple_events without consulting the backend; a paste, an Enter or a
// probe needs a granted ticket redeemed by the core, then a fresh Granted.
bool injection_authority(const core::CoreHandle& core,
                         const permissions::terminal_tcc::TccBackend& backend,
                         std::optional<core::TransportActKind> act);

// True when the core redeems a granted ticket, or mints one on request that it then
// accepts. A refused redemption is retried once, with a new ticket, when the snapshot
// still shows the requirement granted.
bool authorize_user_apple_events(const core::CoreHandle& core,
                                 core::PermissionRequirement requirement);

}  // namespace tarnwick::transports::lane
