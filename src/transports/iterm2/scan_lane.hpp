#pragma once
// The iTerm2 scan lane. A request that carries a redeemed automation ticket is first
// checked without a prompt: iTerm2 not running answers at once (no facts, count 1),
// Granted scans with Apple events, anything else scans without them (which reports the
// "iterm2://permission" outcome). A request without the ticket scans without Apple
// events. The lane keeps one agent observer across scans, lending it to each job.
//
// Threading: run_adapter is the body of the lane's own thread; spawn_adapter starts it.

#include <memory>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/sessions/scan_request.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/permissions/tcc_backend.hpp"
#include "src/transports/iterm2/scan_once.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::iterm2 {

void run_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                 LaneEquipment with,
                 std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend,
                 agents::AgentObserver observer);

// The application's lane: the system runner, the platform's permission backend and
// the observer of the running process.
std::jthread spawn_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                           std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::transports::iterm2
