#pragma once
// The Terminal.app scan lane. A request that carries a redeemed automation ticket is
// first checked without a prompt: Terminal.app not running answers at once (no facts,
// count 1), Granted scans with Apple events, anything else scans without them (the
// not-permitted outcome); so does a request without the ticket. The lane ends as soon
// as the core does not take a report.
//
// Threading: run_adapter is the body of the lane's own thread; spawn_adapter starts it.

#include <memory>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/sessions/scan_request.hpp"
#include "src/exec/command_runner.hpp"
#include "src/permissions/tcc_backend.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "src/transports/terminal_app/scan_once.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::apple_terminal {

void run_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                 std::shared_ptr<const support::ClockPort> clock, exec::CommandRunner runner,
                 std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend,
                 ProcessReader processes);

// The application's lane: production_run, the platform's permission backend and the
// /proc reader.
std::jthread spawn_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                           std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::transports::apple_terminal
