/*
 * Supplies the shared scan loop with a callback that answers one request, and starts that loop on
 * a thread of its own. The callback settles whether Apple events may be sent, runs the scan as a
 * blocking job and waits for it. The agent observer is the state that lasts between scans: it
 * moves into the job and comes back with the result.
 */
#include "src/transports/iterm2/scan_lane.hpp"

#include "src/permissions/mac_tcc_backend.hpp"
#include "src/transports/iterm2/iterm2_wording.hpp"
#include "src/transports/lane/automation_gate.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/lane/scan_lane.hpp"

namespace tarnwick::transports::iterm2 {

void run_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                 LaneEquipment with,
                 std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend,
                 agents::AgentObserver observer) {
  const support::ClockPort& clock = *with.clock;
  auto scan =
      [&](const core::ScanRequest& request) -> support::Result<core::ScanResult, std::string> {
    // Only a fresh Granted answer sets this, so a request without a ticket and one whose check is
    // refused take the same path through the scan.
    bool allowed = false;
    if (request.automation_ticket) {
      switch (
          lane::fresh_automation(core, *backend, core::PermissionRequirement::Iterm2Automation)) {
        case lane::AutomationCheck::TargetNotRunning: {
          // Nothing to ask: iTerm2 looked at and found not running.
          core::ScanResult result =
              lane::empty_scan_result(core::Transport::Iterm2, request.epoch, clock);
          // The same count that a completed osascript run with no sessions gets.
          result.socket_count = 1;
          return result;
        }
        case lane::AutomationCheck::Granted:
          allowed = true;
          break;
        case lane::AutomationCheck::NotGranted:
          break;
      }
    }
    // The job holds the equipment by reference, so the equipment must outlive it; it belongs to
    // run_adapter, which waits here. The observer is handed over by value.
    auto done =
        lane::BlockingJob<ScanOnce>([&with, epoch = request.epoch, budget = request.unit_budget,
                                     allowed, lent = observer.detach()]() mutable {
          return scan_once(epoch, budget, allowed, with, std::move(lent));
        }).wait();
    // A failed job brings no observer back, so the lane goes on with what detach left in its own.
    if (!done) return support::unexpected(done.error());
    observer = std::move(done->observer);
    return std::move(done->result);
  };
  lane::run_scan_lane(std::move(requests), core, clock, kIterm2Wording, scan);
}

std::jthread spawn_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                           std::shared_ptr<const support::ClockPort> clock) {
  // Mutable because the captured receiver and core are moved on into run_adapter. The equipment,
  // backend and observer are created on the new thread.
  return std::jthread(
      [requests = std::move(requests), core = std::move(core), clock = std::move(clock)]() mutable {
        run_adapter(std::move(requests), std::move(core), system_lane_equipment(clock),
                    permissions::terminal_tcc::MacTccBackend::linux_defaults(),
                    agents::AgentObserver::for_process_env());
      });
}

}  // namespace tarnwick::transports::iterm2
