#pragma once
// dismiss_toast: takes the shown toast with the given id down; true when it was shown.
// Runs on a command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_dismiss_toast(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
