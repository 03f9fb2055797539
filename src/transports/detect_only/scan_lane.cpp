/*
 * Runs the lane on its own thread: each request taken from the queue becomes one blocking job that
 * performs a single scan, and its result goes back to the shared lane loop. The loop is given this
 * lane's wording and ends when a report fails. spawn_adapter builds the live reads inside the new
 * thread and hands them to run_adapter, which owns them while the loop runs.
 */
#include "src/transports/detect_only/scan_lane.hpp"

#include <chrono>

#include "platform/linux_process_info.hpp"
#include "src/transports/detect_only/scan_once.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/lane/scan_lane.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::detect_only {
namespace {

inline constexpr lane::LaneWording kDetectOnlyWording{
    core::Transport::DetectOnly,
    "DetectOnly",
    "a DetectOnly scan did not complete",
    "",
    "",
    "DetectOnly scan",
    "",
    "",
    "tarnwick-detect",
    "",
    "",
};

}  // namespace

void run_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                 std::shared_ptr<const support::ClockPort> clock, agents::ProcessProbe probe,
                 std::unique_ptr<ProcessReads> reads) {
  auto scan =
      [&](const core::ScanRequest& request) -> support::Result<core::ScanResult, std::string> {
    // Only the epoch is copied into the job. The probe, reads and clock are borrowed from
    // run_adapter's frame, so they must outlive the job.
    auto done = lane::BlockingJob<core::ScanResult>([&, epoch = request.epoch] {
                  return scan_once(epoch, probe, *reads, *clock);
                }).wait();
    if (done) return std::move(*done);
    // The job's failure says nothing a user could act on; the line stays the same.
    support::diag(kDetectOnlyWording.scan_did_not_complete);
    // A failed job still yields a scan result for this request, so this function does not use the
    // error side of its Result.
    return lane::neutral_scan_result(request, *clock);
  };
  lane::run_scan_lane(std::move(requests), core, *clock, kDetectOnlyWording, scan,
                      lane::WhenReportFails::EndLane);
}

std::jthread spawn_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                           std::shared_ptr<const support::ClockPort> clock,
                           std::shared_ptr<const platform::RunningApplications> applications) {
  // Without mutable the captures would be const, and the moves below would become copies or fail
  // to compile.
  return std::jthread([requests = std::move(requests), core = std::move(core),
                       clock = std::move(clock), applications = std::move(applications)]() mutable {
    run_adapter(std::move(requests), std::move(core), std::move(clock), agents::ProcessProbe{},
                std::make_unique<LiveReads>(std::move(applications),
                                            std::make_unique<platform::LinuxProcessInfo>()));
  });
}

}  // namespace tarnwick::transports::detect_only
