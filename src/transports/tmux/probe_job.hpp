#pragma once
// One fresh look at a pane for the core's validation: the pane probe, the instant it
// was observed, and the foreground processes of the pane's terminal device, all within
// the request's time budget.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "src/transports/lane/probe_observation.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::tmux {

// The look at a pane the tmux probe makes, in the shape every adapter's probe answers.
using ProbeJobResult = lane::ProbeObservation;

struct ProbeJobInput {
  std::optional<TmuxTarget> target;  // none: the session id did not resolve
  std::string requested_pane;        // what the reading is made for without a target
  std::string expected_command;
  std::chrono::nanoseconds budget{0};
  // The server reports the bracketed-paste flag; when it does not, an empty flag field
  // reads as "0".
  bool bracket_capable = false;
};

ProbeJobResult run_probe_job(const PaneInjector& injector, const support::ClockPort& clock,
                             const ProbeJobInput& input);

}  // namespace tarnwick::transports::tmux
