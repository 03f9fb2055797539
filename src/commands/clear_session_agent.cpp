/*
 * Asks the core to drop a session's agent designation and leaves the reply to the shared helper
 * for requests that save. The key is parsed at dispatch, so a malformed one never reaches the
 * core.
 */
#include "src/commands/clear_session_agent.hpp"

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_clear_session_agent(shell::CommandBodies& bodies) {
  bodies.add(
      "clear_session_agent", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(core::SessionKey key,
                            input.args.required_with("key", core::SessionKey::from_json));
        // The data folder is read now, while `input` is at hand; the action keeps its own copies
        // of everything it uses.
        return [core = *core, key = std::move(key), folder = opened_data_folder(input)] {
          return kept_reply(core.clear_session_agent(key), core::StoreJobKind::SaveAliases, folder);
        };
      });
}

}  // namespace tarnwick::commands
