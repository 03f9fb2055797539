#pragma once
// acknowledge_environment_report: the user has read the environment report in the
// onboarding window; onboarding moves on to the usage-sharing question. From any other
// window it changes nothing. Answers null; never fails. Runs on a command thread;
// `clock` stamps the first-run marker.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_acknowledge_environment_report(shell::CommandBodies& bodies,
                                             std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
