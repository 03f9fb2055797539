#include "src/commands/decline_drop.hpp"

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_decline_drop(shell::CommandBodies& bodies,
                           std::shared_ptr<const support::ClockPort> clock) {
  bodies.add("decline_drop", shell::CommandKind::Asynchronous,
             [clock = std::move(clock)](const shell::CommandInput& input)
                 -> support::Result<shell::CommandAction, std::string> {
               TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
               TW_ASSIGN_OR_RETURN(std::string confirmation_id,
                                   input.args.required<std::string>("confirmationId"));
               return [core = *core, clock, confirmation_id = std::move(confirmation_id)] {
                 return boolean_reply(core.decline_drop(confirmation_id, clock->now()));
               };
             });
}

}  // namespace tarnwick::commands
