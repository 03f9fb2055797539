/*
 * Runs the whole rescan as one blocking function and wraps it in a command that turns its result
 * into a reply. The function can also be called directly with a handle and lanes.
 */
#include "src/commands/rescan_sessions.hpp"

#include "src/shell/startup_tasks.hpp"
#include "src/transports/core_scan_requester.hpp"
#include "src/transports/router/priority_rescan.hpp"

namespace tarnwick::commands {

support::Result<void, shell::AppError> rescan_sessions(const core::CoreHandle& core,
                                                       core::ScanLanes lanes) {
  shell::run_permission_tickets(core, lanes);
  transports::CoreScanRequester requester(core);
  transports::router::request_remote_scan(requester);
  // Stops at the first transport whose request fails: the later ones are not asked, and the
  // requests already made are not taken back.
  for (core::Transport transport : transports::router::rescanned_transports()) {
    if (!requester.request_priority_scan(transport)) {
      return support::unexpected(shell::AppError::core_offline());
    }
  }
  return {};
}

void register_rescan_sessions(shell::CommandBodies& bodies) {
  bodies.add(
      "rescan_sessions", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(const core::ScanLanes* lanes, input.state<core::ScanLanes>());
        // Copies of both values go into the action, so it does not use the managed pointers when
        // it runs.
        return [core = *core, lanes = *lanes] {
          auto rescanned = rescan_sessions(core, lanes);
          if (!rescanned) return shell::CommandReply::error(std::move(rescanned).error());
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
