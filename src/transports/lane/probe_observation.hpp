#pragma once
// What one fresh look at a pane saw, and when: the pane probe and the foreground reading
// of its terminal device. Every adapter's probe answers the core with one of these; a
// native adapter adds what it can do on that terminal, which the core judges the act by.

#include <optional>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "core/model/sessions/native_adapter_facts.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::lane {

struct ProbeObservation {
  core::ProbeReading reading;
  core::ForegroundReading foreground = core::ForegroundReading::Unknown;
  support::MonotonicInstant observed_at;
  std::optional<core::NativeAdapterFacts> native_facts = std::nullopt;
  // When the look was complete: its last reading made. A lane that knows it reports it as
  // the instant it finished the probe, so the core does not age the observation by the
  // time the lane's own threads took to hand it over; none, the lane's hand-over.
  std::optional<support::MonotonicInstant> finished_at = std::nullopt;
};

// Nothing observed of the request's pane, as of `at`.
ProbeObservation unobserved_probe(const core::ProbeRequest& request, support::MonotonicInstant at);

}  // namespace tarnwick::transports::lane
