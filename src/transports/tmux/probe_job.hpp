#pragma once
// One fresh look at a pane for the core's validation: the pane probe within the
// request's time budget, the instant it was observed, then the foreground processes of
// the pane's terminal device, and the instant that reading was complete, all on the
// injector's clock. The foreground is read from the pane's own process in a few files of
// /proc, so it is read even when the pane probe used the whole budget: it starts no
// program, and without it the core could not tell whether the pane would read what it
// types. A look that comes back without a reading says in the diagnostic log which step
// it was short at and what each step took.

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
  // The server the session was listed from, when the scan saw it: a pane another server
  // answers for (one restarted or started anew on the socket since) is not that session.
  std::optional<core::ServerInstanceId> listed_server = std::nullopt;
};

ProbeJobResult run_probe_job(const PaneInjector& injector, const ProbeJobInput& input);

}  // namespace tarnwick::transports::tmux
