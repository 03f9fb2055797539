/*
 * Takes probe requests one by one, runs the adapter's step on each and reports what it saw to the
 * core. A failed step becomes an observation with nothing in it, so both cases share the same
 * reporting code and the core gets an answer either way.
 */
#include "src/transports/lane/probe_lane.hpp"

#include <fmt/format.h>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "src/transports/injection_reports.hpp"
#include "src/transports/lane/core_is_gone.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::lane {

// Hands std::nullopt to the core's own readers, so they choose the values that stand for an absent
// reading.
ProbeObservation unobserved_probe(const core::ProbeRequest& request, support::MonotonicInstant at) {
  return ProbeObservation{core::read_pane_probe(request.target.id, std::nullopt),
                          core::read_foreground_state(std::nullopt, request.expected_command), at};
}

void run_probe_lane(router::LaneReceiver<core::ProbeRequest> requests, const core::CoreHandle& core,
                    const support::ClockPort& clock, const LaneWording& wording,
                    const ProbeStep& probe) {
  support::set_current_thread_name(std::string(wording.probe_thread));
  while (auto request = requests.receive()) {
    auto answer = probe(*request);
    ProbeObservation seen;
    if (answer) {
      seen = std::move(*answer);
    } else {
      support::diag(fmt::format("{}: {}", wording.probe_did_not_finish, answer.error()));
      seen = unobserved_probe(*request, clock.monotonic_now());
    }
    core::ProbeReport report =
        probe_report(seen.reading, seen.foreground, seen.observed_at, clock.monotonic_now(),
                     request->probe, seen.native_facts);
    // The core is asked for a snapshot only when the report failed; if it still answers, the loop
    // moves on to the next request.
    if (!core.report_probe(std::move(report)) && core_is_gone(core, wording.probe_report)) return;
  }
}

}  // namespace tarnwick::transports::lane
