#pragma once
// add_remote_host: adds an SSH host, by its alias exactly as received and an optional
// label, to the hosts whose tmux sessions are scanned and driven, stamped with the local
// time of the call. The core checks the alias, the label, duplicates and the limit, and
// its refusals reach the page as routing AppErrors. Answers null or an AppError. Runs
// on a command thread and waits for the core; `clock` stamps the host.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_add_remote_host(shell::CommandBodies& bodies,
                              std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
