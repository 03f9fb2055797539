#pragma once
// The detect-only scan lane: lists the coding agents that run in terminals no other
// lane drives, from the process table alone (the user's own processes). It has no
// permission gate; a scan reads the table whatever the request's budget. The lane ends
// when its queue closes or as soon as the core does not take a report.
//
// Threading: run_adapter is the body of the lane's own thread; spawn_adapter starts it.

#include <memory>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/sessions/scan_request.hpp"
#include "platform/running_applications.hpp"
#include "src/agents/process_probe.hpp"
#include "src/transports/detect_only/process_reads.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::detect_only {

void run_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                 std::shared_ptr<const support::ClockPort> clock, agents::ProcessProbe probe,
                 std::unique_ptr<ProcessReads> reads);

// The application's lane: the process table of the user's processes, and the live reads
// over the running applications given and the /proc reader.
std::jthread spawn_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                           std::shared_ptr<const support::ClockPort> clock,
                           std::shared_ptr<const platform::RunningApplications> applications);

}  // namespace tarnwick::transports::detect_only
