#pragma once
// get_open_at_login: the login item's status, read on the main thread. Asynchronous;
// never rejects: when the main thread cannot answer it answers "notFound".

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_get_open_at_login(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
