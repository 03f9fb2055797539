#pragma once
// cancel_drop: cancels the Drop in flight when it is the one the page showed; true when
// it was cancelled. Runs on a command thread and waits for the core; `clock` stamps the
// request.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_cancel_drop(shell::CommandBodies& bodies,
                          std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
