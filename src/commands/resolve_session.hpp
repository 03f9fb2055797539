#pragma once
// resolve_session: whether a session key still names a live session. A query: the core
// changes nothing. Answers null, or the core's stale error as a discovery AppError.
// Runs on a command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_resolve_session(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
