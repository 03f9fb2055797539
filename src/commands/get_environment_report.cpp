/*
 * Connects the page's request to read_environment_report: it gathers the gate, the core handle and
 * the scan lanes from the application state, then builds the report when the action runs. A
 * missing report becomes the core_offline error.
 */
#include "src/commands/get_environment_report.hpp"

#include "src/commands/environment_report.hpp"
#include "support/json.hpp"

namespace tarnwick::commands {

void register_get_environment_report(shell::CommandBodies& bodies) {
  bodies.add(
      "get_environment_report", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const shell::EnvironmentReportGate* gate,
                            input.state<shell::EnvironmentReportGate>());
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(const core::ScanLanes* lanes, input.state<core::ScanLanes>());
        // Copies all three, so the action does not lean on the state pointers once this function
        // has returned.
        return [gate = *gate, core = *core, lanes = *lanes] {
          auto report = read_environment_report(core, gate, lanes);
          if (!report) return shell::CommandReply::error(shell::AppError::core_offline());
          return shell::CommandReply::value(report->to_json());
        };
      });
}

}  // namespace tarnwick::commands
