/*
 * Passes a host alias to the core and maps its answer to a reply. State and argument are looked up
 * at dispatch, so a missing one fails before there is an action to run.
 */
#include "src/commands/check_remote_host.hpp"

#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "support/json.hpp"

namespace tarnwick::commands {

void register_check_remote_host(shell::CommandBodies& bodies) {
  bodies.add(
      "check_remote_host", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(std::string alias, input.args.required<std::string>("alias"));
        return [core = *core, alias = std::move(alias)] {
          const auto answer = core.check_remote_host(alias);
          if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
          // Two layers: an empty outer answer means the core gave none, and the inner one holds
          // the outcome or the core's error. The outer must be tested first, as this line
          // dereferences it.
          if (!answer->has_value())
            return shell::CommandReply::error(shell::AppError::from_core(answer->error()));
          return shell::CommandReply::value(core::to_json(**answer));
        };
      });
}

}  // namespace tarnwick::commands
