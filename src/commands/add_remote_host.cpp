/*
 * Decodes an alias and an optional label, then hands both to the core from the action, which owns
 * copies of all it uses because it runs after the input has been read.
 */
#include "src/commands/add_remote_host.hpp"

#include <optional>
#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_add_remote_host(shell::CommandBodies& bodies,
                              std::shared_ptr<const support::ClockPort> clock) {
  bodies.add("add_remote_host", shell::CommandKind::Asynchronous,
             [clock = std::move(clock)](const shell::CommandInput& input)
                 -> support::Result<shell::CommandAction, std::string> {
               TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
               TW_ASSIGN_OR_RETURN(std::string alias, input.args.required<std::string>("alias"));
               TW_ASSIGN_OR_RETURN(std::optional<std::string> label,
                                   input.args.optional<std::string>("label"));
               return [core = *core, clock, alias = std::move(alias), label = std::move(label)] {
                 // The clock is read here, when the action runs, and not when the command is
                 // registered, so each host gets the time of its own call.
                 return null_reply(core.add_remote_host(alias, label, clock->now()));
               };
             });
}

}  // namespace tarnwick::commands
