#pragma once
// The probe lane every terminal adapter runs: one request at a time from its router
// queue, each answered by the adapter's probe step; a step whose blocking job did not
// complete is logged and answered with the unobserved pane and foreground readings. The
// report goes to the core with its acknowledgement awaited; the lane ends when its
// queue closes, or when a report fails and the core is gone.
//
// The probe step runs on the lane's thread: it decides the adapter's authority to look
// (an unauthorised probe is still answered, with nothing observed) and runs the look as
// one lane::BlockingJob within the request's budget.
//
// Threading: `run_probe_lane` is the body of the lane's own thread.

#include <functional>
#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "src/transports/lane/lane_wording.hpp"
#include "src/transports/lane/probe_observation.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::lane {

using ProbeStep =
    std::function<support::Result<ProbeObservation, std::string>(const core::ProbeRequest&)>;

void run_probe_lane(router::LaneReceiver<core::ProbeRequest> requests, const core::CoreHandle& core,
                    const support::ClockPort& clock, const LaneWording& wording,
                    const ProbeStep& probe);

}  // namespace tarnwick::transports::lane
