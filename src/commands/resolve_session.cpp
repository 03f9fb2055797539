/*
 * Parses a session key from the arguments, asks the core about it from the returned action, and
 * lets null_reply turn the core's result into the command's reply.
 */
#include "src/commands/resolve_session.hpp"

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_resolve_session(shell::CommandBodies& bodies) {
  bodies.add(
      "resolve_session", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(core::SessionKey key,
                            input.args.required_with("key", core::SessionKey::from_json));
        // The action holds its own copy of the core handle and owns the key, so it does not lean
        // on the parsed input once the body has returned.
        return
            [core = *core, key = std::move(key)] { return null_reply(core.resolve_session(key)); };
      });
}

}  // namespace tarnwick::commands
