#pragma once
// The Terminal.app act lane: it performs only focus. A paste or Enter is refused at
// once, asking nothing and running nothing; a focus needs the user's Apple-event
// authorisation for Terminal.app, then runs the focus program as one blocking job. The
// lane ends when its queue closes or as soon as the core does not take a report.
//
// Threading: run_focus_adapter is the body of the lane's own thread;
// spawn_focus_adapter starts it.

#include <memory>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/acts_and_probes/act_request.hpp"
#include "src/exec/command_runner.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::apple_terminal {

void run_focus_adapter(router::LaneReceiver<core::ActRequest> requests, core::CoreHandle core,
                       std::shared_ptr<const support::ClockPort> clock, exec::CommandRunner runner);

// The application's lane, with production_run.
std::jthread spawn_focus_adapter(router::LaneReceiver<core::ActRequest> requests,
                                 core::CoreHandle core,
                                 std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::transports::apple_terminal
