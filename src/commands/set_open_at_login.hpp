#pragma once
// set_open_at_login {enabled}: registers or unregisters the login item on the main
// thread and answers the status read after the change. Asynchronous; rejects with the
// login item's refusal when the change failed or the main thread could not answer.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_set_open_at_login(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
