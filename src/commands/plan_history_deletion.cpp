/*
 * Delegates to the registration shared through `history_deletion.hpp`, fixing the command's name
 * and `DeletionMode::Plan` and passing on ownership of the clock pointer.
 */
#include "src/commands/plan_history_deletion.hpp"

#include "src/commands/history_deletion.hpp"

namespace tarnwick::commands {

void register_plan_history_deletion(shell::CommandBodies& bodies,
                                    std::shared_ptr<const support::ClockPort> clock) {
  history::register_history_deletion(bodies, "plan_history_deletion", history::DeletionMode::Plan,
                                     std::move(clock));
}

}  // namespace tarnwick::commands
