#pragma once
// The cmux act and probe lanes, on the shared lane framework. Neither keeps state
// between requests: each act and probe makes its own handshake with a fresh look at the
// socket environment. The act lane reads the generation the last scan remembered for
// the surface before the blocking work starts, so a cmux restarted since that scan is
// refused; it brings cmux forward through the running-applications model. Acts and
// probes run side by side, each over its own connections.
//
// Threading: run_act_adapter and run_probe_adapter are the bodies of the lanes' own
// threads; spawn_injection_adapter starts them and returns without waiting.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "platform/running_applications.hpp"
#include "src/transports/cmux/socket_environment.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::cmux {

// What both lanes use besides the core.
struct CmuxLaneEquipment {
  std::shared_ptr<const support::ClockPort> clock;
  EnvironmentSource environment = socket_environment;
  // Where cmux is brought forward and the frontmost application is read.
  std::shared_ptr<platform::RunningApplications> applications;
  // How long a probe's budget lasts here: as the core gives it in the application; a
  // test run on a slowed clock stretches it as it stretches every other deadline.
  std::function<std::chrono::nanoseconds(std::chrono::nanoseconds)> probe_budget =
      [](std::chrono::nanoseconds budget) { return budget; };
};

void run_act_adapter(router::LaneReceiver<core::ActRequest> requests, core::CoreHandle core,
                     CmuxLaneEquipment with);
void run_probe_adapter(router::LaneReceiver<core::ProbeRequest> requests, core::CoreHandle core,
                       CmuxLaneEquipment with);

// Both threads, which the shell keeps and watches.
struct CmuxInjectionLanes {
  std::jthread probe;
  std::jthread act;
};

CmuxInjectionLanes spawn_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                           router::LaneReceiver<core::ActRequest> acts,
                                           core::CoreHandle core, CmuxLaneEquipment with);

}  // namespace tarnwick::transports::cmux
