/*
 * Adds a command body that checks its core handle and id first and returns the work as a closure.
 */
#include "src/commands/dismiss_toast.hpp"

#include <cstdint>

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_dismiss_toast(shell::CommandBodies& bodies) {
  bodies.add(
      "dismiss_toast", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(std::uint64_t id, input.args.required<std::uint64_t>("id"));
        // Captures copies of the handle and the id, because the closure outlives this call.
        return [core = *core, id] { return boolean_reply(core.dismiss_toast(id)); };
      });
}

}  // namespace tarnwick::commands
