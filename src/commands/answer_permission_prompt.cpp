/*
 * Passes an Allow or Decline to the core, but only for calls from the onboarding window. The
 * arguments are decoded before the window is looked at, so a call without a promptId or allow
 * fails from any window.
 */
#include "src/commands/answer_permission_prompt.hpp"

#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

void register_answer_permission_prompt(shell::CommandBodies& bodies) {
  bodies.add(
      "answer_permission_prompt", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(std::string prompt_id, input.args.required<std::string>("promptId"));
        TW_ASSIGN_OR_RETURN(bool allow, input.args.required<bool>("allow"));
        // The label comes from the calling window's token, never from the arguments.
        const bool from_onboarding = input.window == "onboarding";
        return [core = *core, prompt_id = std::move(prompt_id), allow, from_onboarding] {
          if (!from_onboarding) return shell::CommandReply::null();
          // Only whether the core gave an answer counts for the reply; what that answer holds is
          // not passed on.
          return delivered_reply(core.answer_permission_prompt(prompt_id, allow).has_value());
        };
      });
}

}  // namespace tarnwick::commands
