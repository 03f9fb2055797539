#pragma once
// rescan_sessions: a fresh look at every session at once, from the HUD's session list.
// One request after another, each awaited before the next: the permission tickets of
// the scriptable terminals whose scan lane runs in this run (so that no consent prompt
// opens for an application this run never scans), the remote tmux scan, then a
// priority scan of each local transport. Ticket and remote-scan failures are silent; a
// priority scan the core cannot be reached for ends the rescan with core_offline. Every
// answer the core gives (a refused ticket, a scan skipped or without a schedule slot)
// counts as done. Blocking; any thread.

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "src/shell/app_error.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/result.hpp"

namespace tarnwick::commands {

support::Result<void, shell::AppError> rescan_sessions(const core::CoreHandle& core,
                                                       core::ScanLanes lanes);

// Reads the managed CoreHandle and ScanLanes.
void register_rescan_sessions(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
