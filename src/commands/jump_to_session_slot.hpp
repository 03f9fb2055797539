#pragma once
// jump_to_session_slot: brings forward the session a numbered session shortcut (⌘1 to
// ⌘9) holds, the one the page showed for it. A shortcut outside 1 to 9, or a slot that
// does not hold exactly the expected key in the current snapshot, is refused before the
// jump is sent; the core checks the slot again against its own state. Answers null or
// an AppError. Runs on a command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_jump_to_session_slot(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
