#pragma once
// clear_session_agent: removes the user's manual agent designation of a session, which
// returns to automatic detection; a session without one is left as it is and nothing is
// saved. Answers null or an AppError. Runs on a command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_clear_session_agent(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
