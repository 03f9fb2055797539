#pragma once
// The cmux scan lane: answers the core's cmux scan requests, one at a time, each with
// a fresh look at the socket environment and one scan on a blocking job. The lane ends
// when its queue closes or as soon as the core does not take a report (the core takes
// every report while it runs).
//
// Threading: run_adapter is the body of the lane's own thread.

#include <memory>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/sessions/scan_request.hpp"
#include "src/transports/cmux/socket_environment.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::cmux {

void run_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                 std::shared_ptr<const support::ClockPort> clock,
                 EnvironmentSource environment = socket_environment);

}  // namespace tarnwick::transports::cmux
