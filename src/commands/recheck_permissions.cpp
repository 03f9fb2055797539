/*
 * Passes a permission refresh on to the core and answers whether the request got through, without
 * the inspection results.
 */
#include "src/commands/recheck_permissions.hpp"

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_recheck_permissions(shell::CommandBodies& bodies) {
  bodies.add(
      "recheck_permissions", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        // has_value() reduces the core's answer to delivered or not; the action works on its own
        // copy of the handle.
        return [core = *core] { return delivered_reply(core.refresh_permissions().has_value()); };
      });
}

}  // namespace tarnwick::commands
