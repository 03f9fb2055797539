/*
 * Registers one command whose action, run after the core handle has been found in the invocation's
 * state, passes the core's answer to cancel_browse on as a boolean reply.
 */
#include "src/commands/cancel_browse.hpp"

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_cancel_browse(shell::CommandBodies& bodies) {
  bodies.add(
      "cancel_browse", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        return [core = *core] { return boolean_reply(core.cancel_browse()); };
      });
}

}  // namespace tarnwick::commands
