/*
 * Reads the page's arguments, the shortcut among them, into values the returned action keeps. The
 * action turns the shortcut into a slot first and then passes the completed choice to
 * designate_remembered_target, so a refused shortcut ends the command before the application or
 * the core is involved.
 */
#include "src/commands/select_session_slot_target.hpp"

#include <string>

#include "src/commands/designate_remembered_target.hpp"

namespace tarnwick::commands {

support::Result<core::SlotNumber, shell::AppError> slot_number(std::uint8_t shortcut) {
  auto slot = core::SlotNumber::try_from(shortcut);
  if (!slot) {
    // std::to_string prints the byte as a number, not as a character: 10 gives "Tarnwick has no
    // session shortcut 10."
    return support::unexpected(shell::AppError{
        shell::AppErrorCategory::Routing,
        "Tarnwick has no session shortcut " + std::to_string(shortcut) + ".", "Use ⌘1 to ⌘9."});
  }
  return *slot;
}

void register_select_session_slot_target(shell::CommandBodies& bodies,
                                         std::shared_ptr<const support::ClockPort> clock) {
  bodies.add(
      "select_session_slot_target", shell::CommandKind::Asynchronous,
      [clock = std::move(clock)](
          const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        RememberedChoice choice;
        TW_ASSIGN_OR_RETURN(choice.expected_drop_id,
                            input.args.required<std::string>("expectedDropId"));
        // Read as a byte, so that 0 and 10 to 255 get the routing refusal below while
        // anything outside a byte stays an argument error.
        TW_ASSIGN_OR_RETURN(std::uint8_t shortcut, input.args.required<std::uint8_t>("shortcut"));
        TW_ASSIGN_OR_RETURN(choice.expected_key,
                            input.args.optional_with("expectedKey", core::SessionKey::from_json));
        TW_ASSIGN_OR_RETURN(choice.note, input.args.optional<std::string>("note"));
        TW_ASSIGN_OR_RETURN(choice.template_id,
                            input.args.optional_with("templateId", core::read_prompt_template_id));
        return [&app = input.app, core = *core, clock, choice = std::move(choice), shortcut] {
          // Checked in the action because the refusal is an AppError, which goes out as a command
          // reply; the argument reader above can fail with a plain string alone.
          auto slot = slot_number(shortcut);
          if (!slot) return shell::CommandReply::error(std::move(slot).error());
          // The lambda is not mutable, so its captured `choice` is const; the slot goes into a
          // copy.
          RememberedChoice chosen = choice;
          chosen.slot = *slot;
          auto designated = designate_remembered_target(app, core, *clock, chosen);
          if (!designated) return shell::CommandReply::error(std::move(designated).error());
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
