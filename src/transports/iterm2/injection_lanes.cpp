/*
 * Joins the two request queues to the code that drives iTerm2. Each adapter gives the shared lane
 * loop a callback, which settles the authority on the lane's thread, hands the work to a blocking
 * job and waits for its result. The spawn functions put each adapter on a thread of its own, with
 * its own equipment, core handle and backend, so the lanes share no local state here.
 */
#include "src/transports/iterm2/injection_lanes.hpp"

#include <fmt/format.h>

#include "src/permissions/mac_tcc_backend.hpp"
#include "src/transports/iterm2/iterm2_wording.hpp"
#include "src/transports/iterm2/perform_act.hpp"
#include "src/transports/iterm2/probe_once.hpp"
#include "src/transports/iterm2/session_guid.hpp"
#include "src/transports/lane/act_lane.hpp"
#include "src/transports/lane/automation_gate.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/lane/probe_lane.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::iterm2 {

using permissions::terminal_tcc::TccBackend;

void run_act_adapter(router::LaneReceiver<core::ActRequest> requests, core::CoreHandle core,
                     LaneEquipment with, std::shared_ptr<const TccBackend> backend) {
  auto act = [&](const core::ActRequest& request, core::TransportActKind kind) {
    // The authority is asked for again with each request and never kept from an earlier one.
    const bool authorised = lane::injection_authority(core, *backend, kind);
    // The job takes its own copy of the work but only a reference to the equipment, so `with` must
    // outlive the job. It does so as a parameter of this function, which also waits for the job.
    return lane::BlockingJob<core::InjectionOutcome>(
               [&with, authorised, work = clone_work(request)] {
                 return perform_act(authorised, work, with);
               })
        .wait();
  };
  // `core` is passed without a move because the callback still reads it by reference for each
  // request.
  lane::run_act_lane(std::move(requests), core, *with.clock, kIterm2Wording, act);
}

void run_probe_adapter(router::LaneReceiver<core::ProbeRequest> requests, core::CoreHandle core,
                       LaneEquipment with, std::shared_ptr<const TccBackend> backend) {
  auto probe = [&](const core::ProbeRequest& request) {
    const bool authorised = lane::injection_authority(core, *backend, std::nullopt);
    // There is no early return: the refusal is only logged here, and probe_once gets the flag and
    // makes the answer.
    if (!authorised) {
      support::diag(fmt::format(
          "port-request-{} iTerm2 probe was not authorized; iTerm2 Automation is not granted, so "
          "no Apple event was sent",
          request.probe));
    }
    // A key that names no iTerm2 session goes on as an empty GUID, where an act with such a key
    // fails before its program runs. The GUID, the expected command and the budget are copied into
    // the job.
    return lane::BlockingJob<lane::ProbeObservation>(
               [&with, authorised, guid = guid_of(request.target).value_or(""),
                expected = request.expected_command, budget = request.budget] {
                 return probe_once(authorised, guid, expected, budget, with);
               })
        .wait();
  };
  lane::run_probe_lane(std::move(requests), core, *with.clock, kIterm2Wording, probe);
}

Iterm2InjectionLanes spawn_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                             router::LaneReceiver<core::ActRequest> acts,
                                             core::CoreHandle core, LaneEquipment with,
                                             std::shared_ptr<const TccBackend> backend) {
  Iterm2InjectionLanes lanes;
  // This lambda must copy the core handle, equipment and backend, because the act lane below still
  // needs them. It is mutable so that its body can move the captures into the adapter.
  lanes.probe = std::jthread([probes = std::move(probes), core, with, backend]() mutable {
    run_probe_adapter(std::move(probes), std::move(core), std::move(with), std::move(backend));
  });
  // As the last user of the parameters, this lane may take them by move; starting it before the
  // probe lane would leave that one with moved-from values.
  lanes.act = std::jthread([acts = std::move(acts), core = std::move(core), with = std::move(with),
                            backend = std::move(backend)]() mutable {
    run_act_adapter(std::move(acts), std::move(core), std::move(with), std::move(backend));
  });
  // The caller has to keep this value: destroying a jthread asks it to stop and then joins it,
  // which blocks until the lane's body returns.
  return lanes;
}

Iterm2InjectionLanes spawn_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                             router::LaneReceiver<core::ActRequest> acts,
                                             core::CoreHandle core,
                                             std::shared_ptr<const support::ClockPort> clock) {
  return spawn_injection_adapter(std::move(probes), std::move(acts), std::move(core),
                                 system_lane_equipment(std::move(clock)),
                                 permissions::terminal_tcc::MacTccBackend::linux_defaults());
}

}  // namespace tarnwick::transports::iterm2
