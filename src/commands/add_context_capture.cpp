/*
 * Starts an interactive capture for the Drop the page names, after checking one snapshot of the
 * core's state. The checks run from the most general refusal to the most specific: no core,
 * another Drop, a stage that takes no more images, a capture that cannot start.
 */
#include "src/commands/add_context_capture.hpp"

#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "src/capture/interactive_capture.hpp"
#include "src/commands/context_bundle.hpp"

namespace tarnwick::commands {

void register_add_context_capture(shell::CommandBodies& bodies) {
  bodies.add(
      "add_context_capture", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(std::string drop_id,
                            input.args.required<std::string>("expectedDropId"));
        return [&app = input.app, core = *core, drop_id = std::move(drop_id)] {
          const auto snapshot = core.snapshot();
          if (!snapshot) return shell::CommandReply::error(shell::AppError::core_offline());
          const auto& drop = snapshot->active_drop;
          // Comparing ids, not just presence, keeps a page that still shows a finished Drop from
          // adding an image to its successor.
          if (!drop || drop->drop_id != drop_id) {
            return shell::CommandReply::error(context_bundle::changed_drop());
          }
          if (drop->stage != core::DropStage::Captured &&
              drop->stage != core::DropStage::Retargeting) {
            return shell::CommandReply::error(context_bundle::not_editable());
          }
          // Starting comes last because it is the only step with an effect, so a call refused
          // above starts nothing.
          if (!capture::pipeline::try_start(app)) {
            return shell::CommandReply::error(context_bundle::capture_busy());
          }
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
