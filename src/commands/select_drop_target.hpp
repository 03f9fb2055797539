#pragma once
// select_drop_target: the page chose a session row as the Drop's target. The choice is
// prepared (images, template, request file) against a fresh snapshot and handed to the
// core in one selection request; the core decides whether the Drop proceeds. Answers
// null or an AppError. Runs on a command thread and waits for the core; `clock` stamps
// the requests.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_select_drop_target(shell::CommandBodies& bodies,
                                 std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
