#pragma once
// remove_remote_host: removes an SSH host from the list, with its sessions and its check
// and health rows; an alias that is not listed is the core's "no longer in the list"
// refusal. Answers null or an AppError. Runs on a command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_remove_remote_host(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
