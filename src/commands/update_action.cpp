/*
 * Registers a command body that takes both arguments and the core handle before it builds the
 * action, so a missing one fails early, and then puts the answer to the core.
 */
#include "src/commands/update_action.hpp"

#include <cstdint>

#include "core/actor/loop/core_handle.hpp"

namespace tarnwick::commands {

void register_update_action(shell::CommandBodies& bodies) {
  bodies.add(
      "update_action", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(std::uint64_t offer_id, input.args.required<std::uint64_t>("offerId"));
        TW_ASSIGN_OR_RETURN(bool install, input.args.required<bool>("install"));
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        return [core = *core, offer_id, install] {
          const std::optional<bool> accepted = core.update_action(offer_id, install);
          // No value is kept apart from false: false is the core's own answer and goes back as a
          // value.
          if (!accepted) return shell::CommandReply::text("Updater action is unavailable.");
          return shell::CommandReply::value(*accepted);
        };
      });
}

}  // namespace tarnwick::commands
