/*
 * Answers with the current environment report and, for a call from the onboarding window, also
 * asks for a priority rescan. The body looks up the gate, core and scan lanes in the application
 * state and copies them into the action, which does the reading and the asking.
 */
#include "src/commands/retry_environment_scan.hpp"

#include "src/commands/environment_report.hpp"
#include "src/windows/onboarding_window.hpp"
#include "support/json.hpp"

namespace tarnwick::commands {

void register_retry_environment_scan(shell::CommandBodies& bodies, ScanRequesterFor scans) {
  bodies.add("retry_environment_scan", shell::CommandKind::Asynchronous,
             [scans = std::move(scans)](const shell::CommandInput& input)
                 -> support::Result<shell::CommandAction, std::string> {
               TW_ASSIGN_OR_RETURN(const shell::EnvironmentReportGate* gate,
                                   input.state<shell::EnvironmentReportGate>());
               TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
               TW_ASSIGN_OR_RETURN(const core::ScanLanes* lanes, input.state<core::ScanLanes>());
               // Settled while the input is at hand; the action carries just the flag.
               const bool from_onboarding = input.window == windows::onboarding_window::kLabel;
               return [gate = *gate, core = *core, lanes = *lanes, scans, from_onboarding] {
                 // Read ahead of the rescan request, and a failed read returns here, so no scan is
                 // requested when the page gets core_offline.
                 auto report = read_environment_report(core, gate, lanes);
                 if (!report) return shell::CommandReply::error(shell::AppError::core_offline());
                 // Answers at once; the report stays the standing from before the scan.
                 if (from_onboarding) transports::router::request_priority_rescan(scans(core));
                 return shell::CommandReply::value(report->to_json());
               };
             });
}

}  // namespace tarnwick::commands
