/*
 * Works in two steps: the outer function reads the core handle and the alias, and the action it
 * returns asks the core for the removal.
 */
#include "src/commands/remove_remote_host.hpp"

#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_remove_remote_host(shell::CommandBodies& bodies) {
  bodies.add(
      "remove_remote_host", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(std::string alias, input.args.required<std::string>("alias"));
        // Handle and alias are held by value, so the action does not depend on the input still
        // existing.
        return [core = *core, alias = std::move(alias)] {
          return null_reply(core.remove_remote_host(alias));
        };
      });
}

}  // namespace tarnwick::commands
