#pragma once
// edit_prompt_library: one edit of the prompt library, applied by the core. Every
// outcome the core answers reaches the page as a result, "invalid", "taken" and
// "needsConfirmation" included; only a core error is a failure. Runs on a command
// thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_edit_prompt_library(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
