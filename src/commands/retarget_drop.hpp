#pragma once
// retarget_drop: sends the Drop the page showed back to target choice when it is parked
// as failed; true when it went back, the core's refusal when its text is already in a
// pane. Runs on a command thread and waits for the core; `clock` stamps the request.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_retarget_drop(shell::CommandBodies& bodies,
                            std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
