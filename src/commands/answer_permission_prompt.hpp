#pragma once
// answer_permission_prompt: the user's Allow or Decline on one of the system's own
// in-app consent prompts. Only the onboarding window shows those prompts, so a call
// from any other window is answered null and the core is told nothing. Answers null or
// core_offline. Runs on a command thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_answer_permission_prompt(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
