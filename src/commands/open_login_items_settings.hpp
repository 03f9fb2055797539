#pragma once
// open_login_items_settings: opens the place where the user manages login items (the
// autostart folder) with the user's default program. Asynchronous; answers null, or
// rejects with the login item's refusal when nothing could be opened.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_open_login_items_settings(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
