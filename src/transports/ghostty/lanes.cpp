/*
 * Runs three loops, for scans, probes and acts, that take requests from a queue, do the slow work
 * in a blocking job and report the result to the core. A lost job still leads to a report, with a
 * failure or an unconfirmed outcome in place of a reading. Each loop has its own copy of the
 * equipment, which its jobs borrow by reference, so it waits for one job before it takes the next
 * request. Probes and acts ask the core for a permission ticket themselves, whereas a scan request
 * brings its own. The caller receives the probe and act threads; the scan thread is detached.
 */
#include "src/transports/ghostty/lanes.hpp"

#include <fmt/format.h>

#include "src/transports/ghostty/enrich_agents.hpp"
#include "src/transports/ghostty/ghostty_wording.hpp"
#include "src/transports/ghostty/observe_authorized.hpp"
#include "src/transports/ghostty/observe_process.hpp"
#include "src/transports/ghostty/permission_reading.hpp"
#include "src/transports/ghostty/run_act.hpp"
#include "src/transports/injection_reports.hpp"
#include "src/transports/lane/act_kind.hpp"
#include "src/transports/lane/act_lane.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/lane/core_is_gone.hpp"
#include "src/transports/lane/scan_lane.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using lane::WhenReportFails;
using std::chrono::nanoseconds;

// The observer travels back with the facts even when these are a failure, because the lane gave
// its own away for the length of the job.
struct ScanJob {
  support::Result<std::vector<core::GhosttySessionFact>, ObservationFailureKind> facts;
  agents::AgentObserver observer;  // handed back to the lane
};

ScanJob scan_job(const ScanRead& read, const LaneEquipment& with, agents::AgentObserver observer) {
  // Taken before the surfaces are listed, so that the time of that read counts against the same
  // budget.
  const support::MonotonicInstant began = with.clock->monotonic_now();
  auto observed = observe_authorized(read, with);
  if (!observed) return ScanJob{support::unexpected(observed.error().kind), std::move(observer)};
  // Surfaces are read one after the other from what the surface reads left of the
  // budget, so the last ones may get no reading.
  for (auto& fact : observed->facts) {
    // Without a device there is no terminal whose foreground could be asked for.
    if (!fact.device) continue;
    const nanoseconds spent = with.clock->monotonic_now() - began;
    // Held at zero, as the difference could be negative: of a 5 s budget, 4 s spent leave 1 s, and
    // 6 s spent leave 0.
    const nanoseconds left = spent >= read.budget ? nanoseconds(0) : read.budget - spent;
    (void)observe_process(fact, std::nullopt, left, with);
  }
  // Must follow the loop, since the pass picks its surfaces by their terminal and foreground
  // command. It takes no share of the budget and runs even when nothing is left.
  enrich_agents(observed->facts, observer, *with.clock);
  return ScanJob{std::move(observed->facts), std::move(observer)};
}

using ProbeAnswer = support::Result<ProbedSurface, ObservationFailure>;

// The Ghostty reading of one probe: the surface for the key, the failure, or none.
std::optional<core::GhosttyProbeReading> probe_reading(
    const support::Result<ProbeAnswer, std::string>& done, const core::SessionKey& target,
    core::ForegroundReading& foreground) {
  // The result has two layers: the outer one fails when the job itself was lost, the inner one
  // when the observation failed. After a lost job nothing is known about permissions, so the facts
  // are given as undetermined.
  if (!done) {
    return core::GhosttyProbeFailure{
        core::GhosttyNativeFailure::ObservationIncomplete,
        core::GhosttyObservation::from_permission_facts(false, false, undetermined_facts())};
  }
  if (!*done) {
    return core::GhosttyProbeFailure{native_failure(done->error().kind), done->error().observation};
  }
  auto fact = (*done)->observation.probe(target);
  // The observation succeeded but holds no reading for this key, which is reported as none and not
  // as a failure. The caller's foreground value stays as it was.
  if (!fact) return std::nullopt;
  foreground = (*done)->foreground.value_or(core::ForegroundReading::Unknown);
  return std::move(*fact);
}

}  // namespace

void run_scan_adapter(router::LaneReceiver<core::ScanRequest> requests, core::CoreHandle core,
                      LaneEquipment with, agents::AgentObserver observer) {
  const support::ClockPort& clock = *with.clock;
  auto scan =
      [&](const core::ScanRequest& request) -> support::Result<core::ScanResult, std::string> {
    ScanRead read{request.automation_ticket, std::nullopt, request.unit_budget};
    // The facts are fetched here because the job is not given the core handle. With a ticket they
    // are left empty.
    if (!read.ticket) read.core_facts = snapshot_permission_facts(core);
    // The job takes the observer with it, and ScanJob brings it back. If the job is lost, that
    // observer does not return, and the lane goes on with what detach left in place.
    auto done = lane::BlockingJob<ScanJob>([&with, read, lent = observer.detach()]() mutable {
                  return scan_job(read, with, std::move(lent));
                }).wait();
    core::ScanResult result =
        lane::empty_scan_result(core::Transport::Ghostty, request.epoch, clock);
    // Set ahead of the failure paths, so that a failed scan also carries a list of Ghostty facts,
    // though an empty one.
    result.sessions = std::vector<core::GhosttySessionFact>{};
    result.socket_count = 1;
    if (!done) {
      support::diag(fmt::format("{}: {}", kGhosttyWording.scan_did_not_complete, done.error()));
      result.failure = core::ScanFailure::ObservationUnavailable;
      return result;
    }
    // Taken back before the facts are looked at, so that a failed observation does not cost the
    // lane its observer.
    observer = std::move(done->observer);
    if (done->facts) {
      result.sessions = std::move(*done->facts);
    } else {
      result.failure = scan_failure(done->facts.error());
    }
    return result;
  };
  lane::run_scan_lane(std::move(requests), core, clock, kGhosttyWording, scan,
                      WhenReportFails::EndQuietlyWhenCoreIsGone);
}

void run_probe_adapter(router::LaneReceiver<core::ProbeRequest> requests, core::CoreHandle core,
                       LaneEquipment with) {
  support::set_current_thread_name(std::string(kGhosttyWording.probe_thread));
  const support::ClockPort& clock = *with.clock;
  while (auto request = requests.receive()) {
    ProbeRead read;
    // Read before the permission calls, so that their time lies within the span the report gives.
    read.started = clock.monotonic_now();
    read.budget = request->budget;
    read.target = request->target;
    read.expected_command = request->expected_command;
    // Asked anew for each request. A call that yields no value counts as no ticket, and the probe
    // then goes by the core's permission facts.
    read.ticket = core.consume_granted_permission(core::PermissionRequirement::GhosttyAutomation)
                      .value_or(false);
    if (!read.ticket) read.core_facts = snapshot_permission_facts(core);
    auto done = lane::BlockingJob<ProbeAnswer>([&with, read] {
                  return observe_authorized(read, with);
                }).wait();
    // The loss is only logged here; probe_reading turns the same value into ObservationIncomplete,
    // so a report still follows.
    if (!done) {
      support::diag(fmt::format("{}: {}", kGhosttyWording.probe_did_not_finish, done.error()));
    }
    core::ForegroundReading foreground = core::ForegroundReading::Unknown;
    auto reading = probe_reading(done, request->target, foreground);
    core::ProbeReport report = ghostty_probe_report(std::move(reading), foreground, read.started,
                                                    clock.monotonic_now(), request->probe);
    // The second condition is evaluated only after a report was not taken. If it gives false, the
    // loop goes on with the next request.
    if (!core.report_probe(std::move(report)) &&
        lane::ends_after_lost_report(core, WhenReportFails::EndQuietlyWhenCoreIsGone,
                                     kGhosttyWording.probe_report)) {
      return;
    }
  }
}

void run_act_adapter(router::LaneReceiver<core::ActRequest> requests, core::CoreHandle core,
                     LaneEquipment with) {
  support::set_current_thread_name(std::string(kGhosttyWording.act_thread));
  const support::ClockPort& clock = *with.clock;
  while (auto request = requests.receive()) {
    // Looked up before the job starts, as the job has no core handle. A failed lookup and a
    // session without an entry both become nullopt, which is left to run_act to answer.
    auto listed = core.session_entry(request->target);
    std::optional<core::SessionEntry> entry = listed ? std::move(*listed) : std::nullopt;
    // Unlike a probe, an act has no fallback to permission facts: run_act learns only whether
    // there is a ticket.
    const bool ticket =
        core.consume_granted_permission(core::PermissionRequirement::GhosttyAutomation)
            .value_or(false);
    // The request is copied into the job, because its work and token are needed again for the
    // report.
    auto done = lane::BlockingJob<core::InjectionOutcome>([&with, entry = std::move(entry),
                                                           act = *request, ticket] {
                  return run_act(entry, act, ticket, with);
                }).wait();
    core::InjectionOutcome outcome;
    if (done) {
      outcome = std::move(*done);
    } else {
      support::diag(fmt::format("{}: {}", kGhosttyWording.act_did_not_finish, done.error()));
      // The act may have happened before the job was lost.
      outcome = core::InjectionOutcome{
          core::InjectionOutcome::Unconfirmed{"Ghostty worker ended during an act"}};
    }
    const core::TransportActKind kind = lane::act_kind_of(request->work);
    // Has to come before the report is built, which moves the outcome away.
    lane::log_act_shortfall(request->token, kind, outcome);
    core::ActReport report{std::nullopt, std::move(outcome), request->token, kind};
    if (!core.report_act(std::move(report), clock.now(), clock.monotonic_now()) &&
        lane::ends_after_lost_report(core, WhenReportFails::EndQuietlyWhenCoreIsGone,
                                     kGhosttyWording.act_report)) {
      return;
    }
  }
}

// The loops take no stop token, so they end only when their queue gives no more requests or a lost
// report ends them. A jthread joins when destroyed, so dropping the returned lanes waits for that;
// the queues should be closed first.
GhosttyInjectionLanes spawn_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                              router::LaneReceiver<core::ActRequest> acts,
                                              core::CoreHandle core, LaneEquipment with) {
  GhosttyInjectionLanes lanes;
  lanes.probe = std::jthread([probes = std::move(probes), core, with]() mutable {
    run_probe_adapter(std::move(probes), std::move(core), std::move(with));
  });
  // The probe thread was given copies of core and with, so the originals can be moved here.
  // Swapping the two starts would leave the probe thread with moved-from values.
  lanes.act = std::jthread(
      [acts = std::move(acts), core = std::move(core), with = std::move(with)]() mutable {
        run_act_adapter(std::move(acts), std::move(core), std::move(with));
      });
  return lanes;
}

// The scan thread gets copies of core and with, since the injection lanes take the originals
// afterwards, and it gets the observer outright because no other lane uses one. Being detached, it
// cannot be joined and so must hold everything by value.
GhosttyInjectionLanes spawn(router::LaneReceiver<core::ScanRequest> scans,
                            router::LaneReceiver<core::ProbeRequest> probes,
                            router::LaneReceiver<core::ActRequest> acts, core::CoreHandle core,
                            LaneEquipment with, agents::AgentObserver observer) {
  // The scan lane ends by itself when its queue closes; nobody watches it.
  std::jthread([scans = std::move(scans), core, with, observer = std::move(observer)]() mutable {
    run_scan_adapter(std::move(scans), std::move(core), std::move(with), std::move(observer));
  }).detach();
  return spawn_injection_adapter(std::move(probes), std::move(acts), std::move(core),
                                 std::move(with));
}

// Supplies the system equipment and the observer that the overload above takes from its caller,
// which is where fakes can be passed in.
GhosttyInjectionLanes spawn(router::LaneReceiver<core::ScanRequest> scans,
                            router::LaneReceiver<core::ProbeRequest> probes,
                            router::LaneReceiver<core::ActRequest> acts, core::CoreHandle core,
                            std::shared_ptr<const support::ClockPort> clock,
                            std::shared_ptr<const platform::RunningApplications> applications) {
  return spawn(std::move(scans), std::move(probes), std::move(acts), std::move(core),
               system_lane_equipment(std::move(clock), std::move(applications)),
               agents::AgentObserver::for_process_env());
}

}  // namespace tarnwick::transports::ghostty
