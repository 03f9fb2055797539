#pragma once
// open_permission_settings {requirement}: opens the System Settings pane of a permission.
// Immediate; answers whether the pane was opened. A missing requirement, or one that is
// not one of the five names, is the shell's argument error; the core is not asked.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_open_permission_settings(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
