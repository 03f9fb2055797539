#pragma once
// jump_to_session: brings a row of the open session list (⌥⌘P) to the front. The core
// checks the row against the list it froze and the live sessions, and stamps the jump
// with the monotonic time of the request itself. Answers null or an AppError. Runs on a
// command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_jump_to_session(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
