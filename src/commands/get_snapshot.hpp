#pragma once
// get_snapshot: a copy of the core's current snapshot, for a page that starts and then
// follows the pushed ones. Runs on a command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_get_snapshot(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
