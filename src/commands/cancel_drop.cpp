/*
 * Registers one command that first checks the core state and the required drop id, then returns an
 * action that owns copies of what it needs.
 */
#include "src/commands/cancel_drop.hpp"

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_cancel_drop(shell::CommandBodies& bodies,
                          std::shared_ptr<const support::ClockPort> clock) {
  bodies.add("cancel_drop", shell::CommandKind::Asynchronous,
             [clock = std::move(clock)](const shell::CommandInput& input)
                 -> support::Result<shell::CommandAction, std::string> {
               TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
               TW_ASSIGN_OR_RETURN(std::string drop_id,
                                   input.args.required<std::string>("expectedDropId"));
               return [core = *core, clock, drop_id = std::move(drop_id)] {
                 // The clock is read when the action runs, not when it is built, so any wait in
                 // between is included in the stamp.
                 return boolean_reply(core.cancel_drop_if(drop_id, clock->now()));
               };
             });
}

}  // namespace tarnwick::commands
