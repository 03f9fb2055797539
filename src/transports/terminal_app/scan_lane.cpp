/*
 * Feeds Terminal.app scan requests to the shared scan loop. run_adapter gives the loop a callable
 * that settles the automation permission first, then has scan_once run as a blocking job and waits
 * for its result. spawn_adapter puts the same body on a thread and supplies the real runner,
 * permission backend and process reader, which a test can replace by calling run_adapter directly.
 */
#include "src/transports/terminal_app/scan_lane.hpp"

#include "platform/linux_process_info.hpp"
#include "src/permissions/mac_tcc_backend.hpp"
#include "src/transports/lane/automation_gate.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/lane/scan_lane.hpp"
#include "src/transports/terminal_app/terminal_wording.hpp"

namespace tarnwick::transports::apple_terminal {

void run_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                 std::shared_ptr<const support::ClockPort> clock, exec::CommandRunner runner,
                 std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend,
                 ProcessReader processes) {
  auto scan =
      [&](const core::ScanRequest& request) -> support::Result<core::ScanResult, std::string> {
    bool permitted = false;
    if (request.automation_ticket) {
      switch (
          lane::fresh_automation(core, *backend, core::PermissionRequirement::TerminalAutomation)) {
        case lane::AutomationCheck::TargetNotRunning: {
          // Terminal.app looked at and found not running: nothing to list.
          core::ScanResult result =
              lane::empty_scan_result(core::Transport::AppleTerminal, request.epoch, *clock);
          // The same answer as a successful run that printed nothing: no outcome, count 1.
          result.socket_count = 1;
          return result;
        }
        case lane::AutomationCheck::Granted:
          permitted = true;
          break;
        case lane::AutomationCheck::NotGranted:
          break;
      }
    }
    // The job copies epoch, budget and permitted but reaches runner, clock and processes by
    // reference, so those must stay alive until wait() returns.
    return lane::BlockingJob<core::ScanResult>(
               [&, epoch = request.epoch, budget = request.unit_budget, permitted] {
                 return scan_once(epoch, budget, permitted, runner, *clock, processes);
               })
        .wait();
  };
  // core is passed without a move because scan still uses it by reference for the permission
  // check.
  lane::run_scan_lane(std::move(requests), core, *clock, kTerminalAppWording, scan,
                      lane::WhenReportFails::EndLane);
}

std::jthread spawn_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                           std::shared_ptr<const support::ClockPort> clock) {
  // The closure takes no stop token, so destroying the returned thread blocks until run_adapter
  // ends by itself.
  return std::jthread(
      [requests = std::move(requests), core = std::move(core), clock = std::move(clock)]() mutable {
        run_adapter(std::move(requests), std::move(core), std::move(clock), production_run(),
                    permissions::terminal_tcc::MacTccBackend::linux_defaults(),
                    [] { return std::make_unique<platform::LinuxProcessInfo>(); });
      });
}

}  // namespace tarnwick::transports::apple_terminal
