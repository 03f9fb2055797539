#include "src/commands/delete_history.hpp"

#include "src/commands/history_deletion.hpp"

namespace tarnwick::commands {

void register_delete_history(shell::CommandBodies& bodies,
                             std::shared_ptr<const support::ClockPort> clock) {
  history::register_history_deletion(bodies, "delete_history", history::DeletionMode::Delete,
                                     std::move(clock));
}

}  // namespace tarnwick::commands
