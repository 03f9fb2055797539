#pragma once
// get_recent_drops: the Drop history as the rows of the Recent Drops page, each with the
// current availability of its images (every image validationFailed when captures are
// unavailable in this run, unreachable when its file outside the store did not answer
// within the look deadline). Runs on a command thread; waits for the core, then checks
// the images on the history pool, all of them in one call.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_get_recent_drops(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
