/*
 * Turns a shortcut number and an optional expected session key into a jump request to the core.
 * The arguments are parsed when the action is made; the range check, the snapshot look-up and the
 * jump follow in that order when it runs, and the first failure is the answer. The key that the
 * snapshot gave for the slot is sent along with the slot number.
 */
#include "src/commands/jump_to_session_slot.hpp"

#include <cstdint>
#include <optional>

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"
#include "src/commands/designate_remembered_target.hpp"
#include "src/commands/select_session_slot_target.hpp"

namespace tarnwick::commands {

void register_jump_to_session_slot(shell::CommandBodies& bodies) {
  bodies.add(
      "jump_to_session_slot", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        // Read as a byte: 0 and 10 to 255 get slot_number's refusal, anything outside a
        // byte stays an argument error.
        TW_ASSIGN_OR_RETURN(std::uint8_t shortcut, input.args.required<std::uint8_t>("shortcut"));
        TW_ASSIGN_OR_RETURN(std::optional<core::SessionKey> expected_key,
                            input.args.optional_with("expectedKey", core::SessionKey::from_json));
        // The handle is captured by value, so the action does not depend on the pointer from the
        // state look-up.
        return [core = *core, shortcut, expected_key = std::move(expected_key)] {
          auto slot = slot_number(shortcut);
          if (!slot) return shell::CommandReply::error(std::move(slot).error());
          const auto snapshot = core.snapshot();
          if (!snapshot) return shell::CommandReply::error(shell::AppError::core_offline());
          auto key = session_slot_key(*snapshot, *slot, expected_key);
          if (!key) return shell::CommandReply::error(std::move(key).error());
          return null_reply(core.jump_to_session_slot(*slot, *key));
        };
      });
}

}  // namespace tarnwick::commands
