/*
 * Sends the current Drop to the session row the user chose. The body gathers the arguments into a
 * DesignationChoice and settles the intent; the action then runs select_row, which takes a
 * snapshot, prepares the designation against it and passes the outcome to the core. An error at
 * any of these steps becomes the reply.
 */
#include "src/commands/select_drop_target.hpp"

#include "core/actor/drop/drop_intent_json.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"
#include "src/commands/prepare_designation.hpp"

namespace tarnwick::commands {
namespace {

shell::CommandReply select_row(platform::window_shell::AppHandle& app, const core::CoreHandle& core,
                               const support::ClockPort& clock, const DesignationChoice& choice,
                               core::DropIntent intent) {
  // Taken when the action runs, so the choice is prepared against the core's state at that time
  // and not at parsing. No snapshot means core_offline.
  const auto snapshot = core.snapshot();
  if (!snapshot) return shell::CommandReply::error(shell::AppError::core_offline());
  auto prepared = prepare_designation(app, *snapshot, core, clock, choice);
  if (!prepared) return shell::CommandReply::error(std::move(prepared).error());
  // The prepared context and correlation are moved out, so prepared must not be read after this
  // call.
  return null_reply(core.select_drop_target_with_intent_for_drop(
      intent, choice.key, std::move(prepared->context), std::move(prepared->correlation),
      clock.now(), clock.monotonic_now()));
}

}  // namespace

void register_select_drop_target(shell::CommandBodies& bodies,
                                 std::shared_ptr<const support::ClockPort> clock) {
  bodies.add(
      "select_drop_target", shell::CommandKind::Asynchronous,
      [clock = std::move(clock)](
          const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        DesignationChoice choice;
        // These reads fill the choice field by field, and the first one that fails ends the body
        // before an action exists.
        TW_ASSIGN_OR_RETURN(choice.key,
                            input.args.required_with("key", core::SessionKey::from_json));
        TW_ASSIGN_OR_RETURN(choice.expected_drop_id,
                            input.args.required<std::string>("expectedDropId"));
        TW_ASSIGN_OR_RETURN(choice.note, input.args.optional<std::string>("note"));
        // The result is an optional inside an optional: the outer one is for the argument, the
        // inner one for what the reader made of it. The two value_or calls below unwrap them in
        // turn, so either being empty leads to AttachOnly.
        TW_ASSIGN_OR_RETURN(auto intent,
                            input.args.optional_with("intent", core::read_optional_drop_intent));
        TW_ASSIGN_OR_RETURN(choice.template_id,
                            input.args.optional_with("templateId", core::read_prompt_template_id));
        // Without an intent the text is only typed.
        const core::DropIntent chosen =
            intent.value_or(std::nullopt).value_or(core::DropIntent::AttachOnly);
        // The clock is copied, not moved, because the registered body keeps its own pointer for
        // later calls; the choice belongs to this call and can be moved.
        return [&app = input.app, core = *core, clock, choice = std::move(choice), chosen] {
          return select_row(app, core, *clock, choice, chosen);
        };
      });
}

}  // namespace tarnwick::commands
