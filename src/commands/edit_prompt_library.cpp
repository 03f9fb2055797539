/*
 * Registers a command that passes one edit to the core and answers with the core's resulting value
 * as JSON. The edit is parsed before the action is built, so malformed input returns an error
 * without a core request.
 */
#include "src/commands/edit_prompt_library.hpp"

#include "core/actor/loop/core_handle.hpp"
#include "support/json.hpp"

namespace tarnwick::commands {

void register_edit_prompt_library(shell::CommandBodies& bodies) {
  bodies.add(
      "edit_prompt_library", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(core::PromptLibraryEdit edit,
                            input.args.required_with(
                                "edit", [](const support::Json& value, const std::string& path) {
                                  return core::PromptLibraryEdit::from_json(value, path);
                                }));
        return [core = *core, edit = std::move(edit)] {
          auto answer = core.edit_prompt_library(edit);
          // The answer has two layers: an empty outer one means the core gave no reply, and must
          // be ruled out before the inner one is read for a value or the core's own error.
          if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
          if (!answer->has_value()) {
            return shell::CommandReply::error(shell::AppError::from_core(answer->error()));
          }
          return shell::CommandReply::value(answer->value().to_json());
        };
      });
}

}  // namespace tarnwick::commands
