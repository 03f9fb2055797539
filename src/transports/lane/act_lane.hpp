#pragma once
// The act lane every terminal adapter runs: one request at a time from its router
// queue. A request whose authorisation names another act than its work is refused
// (Failed) without touching the terminal; the others go to the adapter's act step. A
// step whose blocking job did not complete is logged and taken as Unconfirmed. Every
// outcome but Performed writes one "did not perform" line; then the report goes to the
// core with its acknowledgement awaited. The lane ends when its queue closes, or when a
// report fails and the core is gone (or at once, for a lane that says so).
//
// The act step runs on the lane's thread: it decides the adapter's own authority (the
// automation gate) and runs the act as one lane::BlockingJob, returning the job's
// failure text when the job did not complete.
//
// Threading: `run_act_lane` is the body of the lane's own thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/injection_outcome.hpp"
#include "src/transports/lane/lane_wording.hpp"
#include "src/transports/lane/report_failure.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::lane {

using ActStep = std::function<support::Result<core::InjectionOutcome, std::string>(
    const core::ActRequest&, core::TransportActKind)>;

// The outcome's evidence (for PartiallyPerformed, the text of what was not done); none
// for Performed.
std::optional<std::string> shortfall_evidence(const core::InjectionOutcome& outcome);

// Writes "{token} did not perform its {act}: {evidence}" unless the act was performed.
void log_act_shortfall(std::uint64_t token, core::TransportActKind kind,
                       const core::InjectionOutcome& outcome);

void run_act_lane(router::LaneReceiver<core::ActRequest> requests, const core::CoreHandle& core,
                  const support::ClockPort& clock, const LaneWording& wording, const ActStep& act,
                  WhenReportFails when_report_fails = WhenReportFails::AskWhetherCoreIsGone);

}  // namespace tarnwick::transports::lane
