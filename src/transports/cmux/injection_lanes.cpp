/*
 * Runs the two lanes that carry out acts and probes against cmux, each on its own thread. Each
 * lane body wraps its work in a callback and hands it to the shared lane loop together with the
 * receiver, core, clock and wording. The callback starts a blocking job and waits for it, so a
 * lane has one job at a time while the other lane goes on independently.
 */
#include "src/transports/cmux/injection_lanes.hpp"

#include "src/transports/cmux/cmux_wording.hpp"
#include "src/transports/cmux/perform_act.hpp"
#include "src/transports/cmux/probe_once.hpp"
#include "src/transports/cmux/remembered_targets.hpp"
#include "src/transports/cmux/surface_key.hpp"
#include "src/transports/lane/act_lane.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/lane/probe_lane.hpp"

namespace tarnwick::transports::cmux {

void run_act_adapter(router::LaneReceiver<core::ActRequest> requests, core::CoreHandle core,
                     CmuxLaneEquipment with) {
  auto act = [&](const core::ActRequest& request, core::TransportActKind) {
    // Read before the job starts, so the act is judged against the scan the user saw.
    std::optional<AppGeneration> remembered;
    if (auto surface = surface_id_of(request.target)) {
      // value_or flattens the two levels: no entry for the surface and an entry without a
      // generation both leave `remembered` empty, as does a target without a surface id.
      remembered = remembered_generation(*surface).value_or(std::nullopt);
    }
    // The job borrows `with` by reference, which holds because wait() keeps this frame in place
    // until the job is done. What comes from the request is copied into the job. `clock` and
    // `applications` are dereferenced, so the caller must have set them.
    return lane::BlockingJob<core::InjectionOutcome>(
               [&with, remembered, work = clone_work(request), tty = request.expected_tty] {
                 return perform_act(work, with.environment(), remembered, tty, *with.applications);
               })
        .wait();
  };
  lane::run_act_lane(std::move(requests), core, *with.clock, kCmuxWording, act,
                     lane::WhenReportFails::EndLane);
}

void run_probe_adapter(router::LaneReceiver<core::ProbeRequest> requests, core::CoreHandle core,
                       CmuxLaneEquipment with) {
  auto probe = [&](const core::ProbeRequest& request) {
    // The budget goes through probe_budget before the job starts; by default it comes back
    // unchanged.
    return lane::BlockingJob<lane::ProbeObservation>(
               [&with, surface = surface_id_of(request.target).value_or(""),
                expected = request.expected_command, instance = request.server_instance,
                budget = with.probe_budget(request.budget)] {
                 return probe_once(surface, expected, instance, budget, with.environment(),
                                   *with.clock);
               })
        .wait();
  };
  lane::run_probe_lane(std::move(requests), core, *with.clock, kCmuxWording, probe);
}

CmuxInjectionLanes spawn_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                           router::LaneReceiver<core::ActRequest> acts,
                                           core::CoreHandle core, CmuxLaneEquipment with) {
  CmuxInjectionLanes lanes;
  // This lane copies `core` and `with`, because the act lane below moves them away; the order of
  // the two starts matters. The lambda is mutable so that it can move its captures on.
  lanes.probe = std::jthread([probes = std::move(probes), core, with]() mutable {
    run_probe_adapter(std::move(probes), std::move(core), std::move(with));
  });
  lanes.act = std::jthread(
      [acts = std::move(acts), core = std::move(core), with = std::move(with)]() mutable {
        run_act_adapter(std::move(acts), std::move(core), std::move(with));
      });
  // Destroying a jthread joins it, and these bodies take no stop token, so letting go of the
  // result waits until both lanes have ended by themselves.
  return lanes;
}

}  // namespace tarnwick::transports::cmux
