#pragma once
// One fresh look at a pane for the core's validation: the pane probe, the instant it
// was observed, and the foreground processes of the pane's terminal device, all within
// the request's time budget, measured on the injector's clock. A look that comes back
// without a reading says in the diagnostic log which step it was short at and what
// each step took.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/transports/lane/probe_observation.hpp"
#include "src/transports/tmux/pane_injector.hpp"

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
  std::uint64_t probe = 0;  // the request's number, for the diagnostic line
};

ProbeJobResult run_probe_job(const PaneInjector& injector, const ProbeJobInput& input);

}  // namespace tarnwick::transports::tmux
