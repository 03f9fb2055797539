#pragma once
// decline_drop: declines the confirmation pause the page showed, sending the Drop back
// to target choice; true when that pause was pending. Runs on a command thread and
// waits for the core; `clock` stamps the request.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_decline_drop(shell::CommandBodies& bodies,
                           std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
