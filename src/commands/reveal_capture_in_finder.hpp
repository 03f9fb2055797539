#pragma once
// reveal_capture_in_finder: shows a capture's file in the file manager, then marks a
// capture Tarnwick made as exported by the user; the file is shown even when that mark
// then fails. Runs on a command thread.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_reveal_capture_in_finder(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
