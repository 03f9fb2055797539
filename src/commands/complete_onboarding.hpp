#pragma once
// complete_onboarding: the user finished onboarding in the onboarding window. The
// window hides unless a permission still needs the user, in which case it stays open
// to show the requests. From any other window it changes nothing. Answers null. Runs on
// a command thread and waits for the core; `clock` stamps the first-run marker.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_complete_onboarding(shell::CommandBodies& bodies,
                                  std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
