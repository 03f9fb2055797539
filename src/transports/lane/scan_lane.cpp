/*
 * Serves scan requests one at a time on the calling thread. Each request goes through the
 * adapter's scan step, and the step's result, or a neutral one when the step returned an error,
 * goes back to the core under the request's token and revision. The neutral result is built from
 * the empty one, so the two differ only in the failure mark.
 */
#include "src/transports/lane/scan_lane.hpp"

#include <fmt/format.h>

#include "src/transports/lane/core_is_gone.hpp"
#include "src/transports/lane/type_names.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::lane {

core::ScanResult empty_scan_result(core::Transport transport, core::ScanEpoch epoch,
                                   const support::ClockPort& clock) {
  core::ScanResult result;
  result.sessions = std::vector<core::SessionFact>{};
  result.observed_at = clock.now();
  result.epoch = epoch;
  result.transport = transport;
  return result;
}

core::ScanResult neutral_scan_result(const core::ScanRequest& request,
                                     const support::ClockPort& clock) {
  core::ScanResult result = empty_scan_result(request.transport, request.epoch, clock);
  result.failure = core::ScanFailure::AdapterUnresponsive;
  return result;
}

void run_scan_lane(router::LaneReceiver<core::ScanRequest> requests, const core::CoreHandle& core,
                   const support::ClockPort& clock, const LaneWording& wording,
                   const ScanStep& scan, WhenReportFails when_report_fails) {
  support::set_current_thread_name(std::string(wording.scan_thread));
  while (auto request = requests.receive()) {
    if (request->transport != wording.transport) {
      support::diag(fmt::format("the {} adapter was handed a {} scan request and did not answer it",
                                wording.adapter, transport_type_name(request->transport)));
      // Skips the report as well, so a misrouted request cannot end the lane.
      continue;
    }
    auto answer = scan(*request);
    core::ScanResult result;
    if (answer) {
      result = std::move(*answer);
    } else {
      support::diag(fmt::format("{}: {}", wording.scan_did_not_complete, answer.error()));
      result = neutral_scan_result(*request, clock);
    }
    // Whether to end is asked only after a report has failed. If the lane stays up, that result is
    // gone, because it was moved into the call, and the next request is served.
    if (!core.report_scan_outcome(request->token, request->revision, std::move(result)) &&
        ends_after_lost_report(core, when_report_fails, wording.scan_report)) {
      return;
    }
  }
}

}  // namespace tarnwick::transports::lane
