#pragma once
// A fresh look at a pane on an SSH host before the core acts on it: one ssh run of the
// probe script reads the pane, the identity of its tmux server and the foreground
// processes of its terminal. The run is bounded by the request's time budget.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/sessions/server_instance_id.hpp"
#include "src/transports/ssh/probe_output.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::ssh {

struct RemoteProbeInput {
  std::string alias;
  std::string pane_id;
  std::string expected_command;
  // The server the scan saw for the session.
  std::optional<core::ServerInstanceId> server_instance;
  // Whether the host's tmux reports the bracketed-paste flag; when it does not, an empty
  // flag field reads as "0".
  bool bracket_capable = false;
  std::chrono::nanoseconds timeout{0};
};

// Blocking. Nothing is run for a pane id that is not a plain tmux pane id, for an alias
// that is not a valid host alias, or once teardown has begun: those give the
// absent-output reading.
RemoteProbeResult probe_remote_pane(const RemoteProbeInput& input,
                                    const std::optional<std::string>& cm_dir, SshMasters& masters,
                                    const SshInputRunner& run, const support::ClockPort& clock);

}  // namespace tarnwick::transports::ssh
