/*
 * Feeds the shared lane loop a scan callback that runs each request as a blocking job and waits
 * for its result.
 */
#include "src/transports/cmux/scan_lane.hpp"

#include "src/transports/cmux/cmux_wording.hpp"
#include "src/transports/cmux/scan_once.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/lane/scan_lane.hpp"

namespace tarnwick::transports::cmux {

void run_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                 std::shared_ptr<const support::ClockPort> clock, EnvironmentSource environment) {
  auto scan =
      [&](const core::ScanRequest& request) -> support::Result<core::ScanResult, std::string> {
    // The epoch is copied into the job; the environment source and the clock are used by
    // reference, and both live in run_adapter until the loop returns.
    return lane::BlockingJob<core::ScanResult>(
               [&, epoch = request.epoch] { return scan_once(epoch, environment(), *clock); })
        .wait();
  };
  lane::run_scan_lane(std::move(requests), core, *clock, kCmuxWording, scan,
                      lane::WhenReportFails::EndLane);
}

}  // namespace tarnwick::transports::cmux
