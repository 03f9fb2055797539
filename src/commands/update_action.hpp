#pragma once
// update_action: the user's answer to the update offer ("offerId", "install"); answers
// whether the core accepted it. Runs on a command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_update_action(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
