#pragma once
// cancel_browse: closes the open session list; true when one was open. The core's
// request carries no time. Runs on a command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_cancel_browse(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
