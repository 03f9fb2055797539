/*
 * Asks the core for its current snapshot and answers it as JSON, or with core_offline when none
 * comes back.
 */
#include "src/commands/get_snapshot.hpp"

#include "core/actor/loop/core_handle.hpp"

namespace tarnwick::commands {

void register_get_snapshot(shell::CommandBodies& bodies) {
  bodies.add(
      "get_snapshot", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        // The handle is copied into the action, so it does not depend on the state pointer later.
        return [core = *core] {
          auto snapshot = core.snapshot();
          if (!snapshot) return shell::CommandReply::error(shell::AppError::core_offline());
          return shell::CommandReply::value(snapshot->to_json());
        };
      });
}

}  // namespace tarnwick::commands
