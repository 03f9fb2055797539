#pragma once
// select_last_successful_target: the Drop goes to the session of the last successful
// Drop, the one the page showed for it (see designate_remembered_target.hpp). Answers
// null or an AppError. Runs on a command thread and waits for the core; `clock` stamps
// the requests.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_select_last_successful_target(shell::CommandBodies& bodies,
                                            std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
