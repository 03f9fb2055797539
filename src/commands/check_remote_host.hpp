#pragma once
// check_remote_host: starts a connection check of a listed SSH host. Answers the JSON
// string "started", or "alreadyChecking" while a check of that host is in flight; the
// check's progress and outcome reach the page through the snapshot's remoteHostChecks.
// An alias that is not listed is an AppError. Runs on a command thread and waits for
// the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_check_remote_host(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
