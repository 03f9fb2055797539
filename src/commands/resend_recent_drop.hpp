#pragma once
// resend_recent_drop: starts a new Drop with the images of a Recent Drops row. The row
// is checked against the history as it is now, and every image against the capture
// store, before the core is asked; a Drop already under way, or a HUD that cannot
// show the new one, is told in a toast and the page gets null. Runs on a command
// thread; `clock` stamps the requests and `scans` makes the re-validation's requester.

#include <memory>

#include "src/commands/priority_rescan_requester.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_resend_recent_drop(shell::CommandBodies& bodies,
                                 std::shared_ptr<const support::ClockPort> clock,
                                 ScanRequesterFor scans = core_scan_requester());

}  // namespace tarnwick::commands
