#pragma once
// The Ghostty scan, probe and act lanes. Each takes one request at a time from its
// router queue and does its blocking work as one job: the scan lists every surface
// (observe_authorized, then each surface's foreground process and the agent observation
// pass) and keeps one agent observer for its whole life; the probe reads its one surface
// within its budget, counted from before it asked the core for the automation ticket;
// the act re-reads Ghostty and acts through run_act. A report the core does not take
// ends a lane only when the core no longer gives a snapshot, and no line is written
// either way.
//
// Threading: the run_* functions are the bodies of the lanes' own threads; spawn starts
// them and returns without waiting.

#include <memory>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "core/model/sessions/scan_request.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/transports/ghostty/lane_equipment.hpp"
#include "src/transports/router/lane_receiver.hpp"

namespace tarnwick::transports::ghostty {

void run_scan_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                      LaneEquipment with, agents::AgentObserver observer);
void run_probe_adapter(router::LaneReceiver<core::ProbeRequest> requests, core::CoreHandle core,
                       LaneEquipment with);
void run_act_adapter(router::LaneReceiver<core::ActRequest> requests, core::CoreHandle core,
                     LaneEquipment with);

// The threads the shell keeps and watches; the scan lane runs detached.
struct GhosttyInjectionLanes {
  std::jthread probe;
  std::jthread act;
};

// The probe lane, then the act lane, each with its own copy of the equipment.
GhosttyInjectionLanes spawn_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                              router::LaneReceiver<core::ActRequest> acts,
                                              core::CoreHandle core, LaneEquipment with);

// The scan lane, detached, then the probe and act lanes.
GhosttyInjectionLanes spawn(router::LaneReceiver<core::ScanRequest> scans,
                            router::LaneReceiver<core::ProbeRequest> probes,
                            router::LaneReceiver<core::ActRequest> acts, core::CoreHandle core,
                            LaneEquipment with, agents::AgentObserver observer);

// The application's lanes: the system runner and permission backend, the in-process read
// over the shell's model of the running applications, and the observer of the process.
GhosttyInjectionLanes spawn(router::LaneReceiver<core::ScanRequest> scans,
                            router::LaneReceiver<core::ProbeRequest> probes,
                            router::LaneReceiver<core::ActRequest> acts, core::CoreHandle core,
                            std::shared_ptr<const support::ClockPort> clock,
                            std::shared_ptr<const platform::RunningApplications> applications);

}  // namespace tarnwick::transports::ghostty
