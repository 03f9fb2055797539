#pragma once
// get_environment_report: what the onboarding page shows first, the standing of each
// terminal Tarnwick scans in this run and where onboarding stands. Runs on a command
// thread and waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_get_environment_report(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
