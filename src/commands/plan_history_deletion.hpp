#pragma once
// plan_history_deletion: what a deletion of Recent Drops would remove (records, images,
// bytes), as the storage worker plans it; nothing is deleted. Runs on a command thread;
// `clock` stamps the request.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_plan_history_deletion(shell::CommandBodies& bodies,
                                    std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
