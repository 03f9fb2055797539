#pragma once
// delete_history: removes Recent Drops and the images no remaining Drop uses, and
// answers what was deleted. Runs on a command thread and waits, without a time limit,
// until the storage worker has finished; `clock` stamps the request.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_delete_history(shell::CommandBodies& bodies,
                             std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
