#pragma once
// recheck_permissions: asks for a fresh inspection of each macOS permission the system
// may need; the results change the snapshot's permissions when the permission adapter
// reports them. Answers null or core_offline. Runs on a command thread and waits for
// the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_recheck_permissions(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
