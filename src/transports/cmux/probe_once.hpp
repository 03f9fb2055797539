#pragma once
// One cmux probe, the probe lane's blocking job: a fresh look at one terminal surface
// within the request's budget (the handshake and tree first, the process table only
// while some is left). The answer is the reading the core's validation takes for a tmux pane, built
// from the tree's tty, the process on it and its foreground command, plus the adapter's
// own facts: whether the cmux is the generation the scan saw, whether the surface is in
// a window, and which of the act's requests this cmux offers. A failure is always a
// reading: no output when cmux could not be asked, a dead pane for a surface the tree no
// longer lists; never a lane error.
//
// Threading: blocks; run it as blocking work.

#include <chrono>
#include <optional>
#include <string>

#include "core/model/sessions/server_instance_id.hpp"
#include "src/transports/cmux/socket_environment.hpp"
#include "src/transports/lane/probe_observation.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::cmux {

// `surface_id` empty: the key named no cmux surface, and nothing is asked.
lane::ProbeObservation probe_once(const std::string& surface_id,
                                  const std::string& expected_command,
                                  const std::optional<core::ServerInstanceId>& server_instance,
                                  std::chrono::nanoseconds budget,
                                  const SocketEnvironment& environment,
                                  const support::ClockPort& clock);

}  // namespace tarnwick::transports::cmux
