#pragma once
// The scan lane every terminal adapter runs: one request at a time from its router
// queue; a request for another transport is logged and left unanswered (the core's
// deadline settles it); the adapter's scan step answers the others, and a step whose
// blocking job did not complete is logged and answered with the neutral result. The
// lane ends when its queue closes, or when a report fails and the core is gone (or at
// once, for a lane that says so).
//
// An adapter supplies only its scan step: it runs on the lane's thread, may ask the
// core (the automation gate does), and runs its blocking work as one lane::BlockingJob,
// returning the job's failure text when the job did not complete.
//
// Threading: `run_scan_lane` is the body of the lane's own thread.

#include <functional>
#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/sessions/scan_request.hpp"
#include "core/model/sessions/scan_result.hpp"
#include "src/transports/lane/lane_wording.hpp"
#include "src/transports/lane/report_failure.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::lane {

using ScanStep =
    std::function<support::Result<core::ScanResult, std::string>(const core::ScanRequest&)>;

// No facts yet, no outcomes and a count of 0, read now for this epoch and transport: the
// start of every adapter's answer.
core::ScanResult empty_scan_result(core::Transport transport, core::ScanEpoch epoch,
                                   const support::ClockPort& clock);

// No facts, no outcomes, a count of 0 and the mark of an adapter that did not finish,
// with the request's epoch and transport: the answer to a scan whose job was lost.
core::ScanResult neutral_scan_result(const core::ScanRequest& request,
                                     const support::ClockPort& clock);

void run_scan_lane(router::LaneReceiver<core::ScanRequest> requests, const core::CoreHandle& core,
                   const support::ClockPort& clock, const LaneWording& wording,
                   const ScanStep& scan,
                   WhenReportFails when_report_fails = WhenReportFails::AskWhetherCoreIsGone);

}  // namespace tarnwick::transports::lane
