#pragma once
// The iTerm2 act and probe lanes, on the shared lane framework. Each request first
// passes the automation gate: an act asks for its own act kind (a focus is the user's
// own Apple event), a probe for none. An act not authorised fails without an Apple
// event; a probe not authorised is still answered, with nothing observed, after the
// "was not authorized" line. The work runs as one blocking job: perform_act with a copy
// of the request's work, or probe_once within the request's budget.
//
// Threading: run_act_adapter and run_probe_adapter are the bodies of the lanes' own
// threads; spawn_injection_adapter starts them and returns without waiting.

#include <memory>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "src/permissions/tcc_backend.hpp"
#include "src/transports/iterm2/lane_equipment.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::iterm2 {

void run_act_adapter(router::LaneReceiver<core::ActRequest> requests, core::CoreHandle core,
                     LaneEquipment with,
                     std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend);

void run_probe_adapter(router::LaneReceiver<core::ProbeRequest> requests, core::CoreHandle core,
                       LaneEquipment with,
                       std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend);

// Both threads, which the shell keeps and watches.
struct Iterm2InjectionLanes {
  std::jthread probe;
  std::jthread act;
};

// Starts the probe lane, then the act lane, each with its own copy of the equipment and
// the backend.
Iterm2InjectionLanes spawn_injection_adapter(
    router::LaneReceiver<core::ProbeRequest> probes, router::LaneReceiver<core::ActRequest> acts,
    core::CoreHandle core, LaneEquipment with,
    std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend);

// The application's lanes: the system runner, the /proc reader and the platform's
// permission backend.
Iterm2InjectionLanes spawn_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                             router::LaneReceiver<core::ActRequest> acts,
                                             core::CoreHandle core,
                                             std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::transports::iterm2
