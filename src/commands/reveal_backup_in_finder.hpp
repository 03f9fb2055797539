#pragma once
// reveal_backup_in_finder: shows a backup that a recovery notice names, only when it is
// a regular ".bak" file inside Tarnwick's data folder. Its refusals are plain sentences,
// not AppErrors. Runs on a command thread.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_reveal_backup_in_finder(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
