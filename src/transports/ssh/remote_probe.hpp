#pragma once
// A fresh look at a pane on an SSH host before the core acts on it: one ssh run of the
// probe script reads the pane, the identity of its tmux server and the foreground
// processes of its terminal. The run is bounded by the request's time budget.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/actor/foreground_reading.hpp"
#include "core/actor/pane_probe.hpp"
#include "core/model/server_instance_id.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::ssh {

// The pane answered, but from a tmux server other than the one the scan saw (or the
// scan saw none, or the server's identity did not parse). The pane may be another one
// with the same id, so nothing it says is used.
struct ServerInstanceMismatch {
  bool operator==(const ServerInstanceMismatch&) const = default;
};

using RemoteProbeReading = std::variant<core::ProbeReading, ServerInstanceMismatch>;

struct RemoteProbeResult {
  RemoteProbeReading reading;
  core::ForegroundReading foreground = core::ForegroundReading::Unknown;
  support::MonotonicInstant observed_at;
  bool operator==(const RemoteProbeResult&) const = default;
};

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

// No usable output: the absent-output reading, nothing read for the foreground.
RemoteProbeResult absent_probe(std::string_view pane_id, std::string_view expected_command,
                               support::MonotonicInstant at);

// Blocking. Nothing is run for a pane id that is not a plain tmux pane id, for an alias
// that is not a valid host alias, or once teardown has begun: those give the
// absent-output reading.
RemoteProbeResult probe_remote_pane(const RemoteProbeInput& input,
                                    const std::optional<std::string>& cm_dir, SshMasters& masters,
                                    const SshInputRunner& run, const support::ClockPort& clock);

// "observed", "serverInstanceMismatch", "unavailable" or "refuted".
std::string_view probe_log_word(const RemoteProbeReading& reading);

}  // namespace tarnwick::transports::ssh
