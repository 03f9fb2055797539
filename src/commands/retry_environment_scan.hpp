#pragma once
// retry_environment_scan: the environment report as it stands, and, when the onboarding
// window asks, a fresh scan of every terminal whose results reach the page later in the
// snapshots (a row has been checked again once its settledSeq passes the one answered
// here). Runs on a command thread; `scans` makes the rescan's requester.

#include "src/commands/priority_rescan_requester.hpp"
#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_retry_environment_scan(shell::CommandBodies& bodies,
                                     ScanRequesterFor scans = core_scan_requester());

}  // namespace tarnwick::commands
