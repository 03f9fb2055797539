#pragma once
// open_feedback_mail: opens a new mail to the feedback address with the user's default
// mail program. Immediate; answers whether it was opened and never rejects.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_open_feedback_mail(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
