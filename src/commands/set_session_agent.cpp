/*
 * Reads the session key and the agent, then returns an action that sends both to the core with the
 * current time and lets kept_reply build the answer from the core's reply, the aliases save job
 * and the data folder.
 */
#include "src/commands/set_session_agent.hpp"

#include "core/actor/loop/core_handle.hpp"
#include "core/model/agents/agent_enumerations.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_set_session_agent(shell::CommandBodies& bodies,
                                std::shared_ptr<const support::ClockPort> clock) {
  bodies.add(
      "set_session_agent", shell::CommandKind::Asynchronous,
      [clock = std::move(clock)](
          const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(core::SessionKey key,
                            input.args.required_with("key", core::SessionKey::from_json));
        TW_ASSIGN_OR_RETURN(core::AgentKind agent,
                            input.args.required_with("agent", core::read_agent_kind));
        // The folder is looked up now because the action does not keep `input`. The clock is read
        // inside the action, so the stamp is the time it runs.
        return
            [core = *core, clock, key = std::move(key), agent, folder = opened_data_folder(input)] {
              return kept_reply(core.set_session_agent(key, agent, clock->now()),
                                core::StoreJobKind::SaveAliases, folder);
            };
      });
}

}  // namespace tarnwick::commands
