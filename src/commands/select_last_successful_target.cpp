/*
 * Reads the page's arguments into a RememberedChoice when the command arrives, then returns an
 * action that hands it to designate_remembered_target and turns the outcome into null or an error
 * reply. An argument that cannot be read ends the command with a string error, before there is an
 * action to run. `choice.slot` is left as constructed here, where the slot command sets it.
 */
#include "src/commands/select_last_successful_target.hpp"

#include "src/commands/designate_remembered_target.hpp"

namespace tarnwick::commands {

void register_select_last_successful_target(shell::CommandBodies& bodies,
                                            std::shared_ptr<const support::ClockPort> clock) {
  bodies.add(
      "select_last_successful_target", shell::CommandKind::Asynchronous,
      [clock = std::move(clock)](
          const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        RememberedChoice choice;
        TW_ASSIGN_OR_RETURN(choice.expected_drop_id,
                            input.args.required<std::string>("expectedDropId"));
        TW_ASSIGN_OR_RETURN(choice.expected_key,
                            input.args.optional_with("expectedKey", core::SessionKey::from_json));
        TW_ASSIGN_OR_RETURN(choice.note, input.args.optional<std::string>("note"));
        TW_ASSIGN_OR_RETURN(choice.template_id,
                            input.args.optional_with("templateId", core::read_prompt_template_id));
        // The action runs after this body has returned, so it owns its core handle, clock and
        // choice. `app` is held by reference and must outlive the action.
        return [&app = input.app, core = *core, clock, choice = std::move(choice)] {
          auto designated = designate_remembered_target(app, core, *clock, choice);
          if (!designated) return shell::CommandReply::error(std::move(designated).error());
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
