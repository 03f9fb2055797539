#pragma once
// sweep_remote_host: starts a sweep of the old staged images on a listed SSH host.
// Answers null whether the sweep started, was already under way or failed at once; its
// outcome reaches the page through the snapshot's remoteHostHealth. An alias that is not
// listed is an AppError. Runs on a command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_sweep_remote_host(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
