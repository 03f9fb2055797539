#pragma once
// set_session_agent: the user's manual designation of the coding agent that runs in a
// session; the core keeps it in "aliases.json" with the local time of the call.
// "unknown" is the core's refusal. Answers null or an AppError. Runs on a command
// thread and waits for the core; `clock` stamps the designation.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_set_session_agent(shell::CommandBodies& bodies,
                                std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
