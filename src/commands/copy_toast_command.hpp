#pragma once
// copy_toast_command: copies the shell command a shown toast offers (its first "copy
// attach command" button) to the clipboard, then dismisses that toast without waiting
// on the answer's meaning. Runs on a command thread.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_copy_toast_command(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
