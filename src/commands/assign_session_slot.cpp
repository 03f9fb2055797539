/*
 * Assigns a session to a numbered slot through the core and answers with the core's result as
 * JSON. Arguments that cannot be decoded fail in the outer lambda with a plain string, while
 * refusals found in the action reach the page as an AppError.
 */
#include "src/commands/assign_session_slot.hpp"

#include <cstdint>
#include <optional>

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/select_session_slot_target.hpp"
#include "support/json.hpp"

namespace tarnwick::commands {

void register_assign_session_slot(shell::CommandBodies& bodies) {
  bodies.add(
      "assign_session_slot", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(std::uint8_t shortcut, input.args.required<std::uint8_t>("shortcut"));
        TW_ASSIGN_OR_RETURN(core::SessionKey key,
                            input.args.required_with("key", core::SessionKey::from_json));
        // Without a replaceKey the core receives an empty optional, and what that means for an
        // occupied slot is left to the core.
        TW_ASSIGN_OR_RETURN(std::optional<core::SessionKey> replace_key,
                            input.args.optional_with("replaceKey", core::SessionKey::from_json));
        return
            [core = *core, shortcut, key = std::move(key), replace_key = std::move(replace_key)] {
              // The number is checked before the core is asked, so a shortcut that names no slot
              // never reaches it.
              auto slot = slot_number(shortcut);
              if (!slot) return shell::CommandReply::error(std::move(slot).error());
              const auto answer = core.assign_session_slot(*slot, key, replace_key);
              if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
              // The answer has two layers: the outer one is empty when the core did not reply, the
              // inner one holds either the result or the core's refusal.
              if (!answer->has_value())
                return shell::CommandReply::error(shell::AppError::from_core(answer->error()));
              return shell::CommandReply::value((*answer)->to_json());
            };
      });
}

}  // namespace tarnwick::commands
