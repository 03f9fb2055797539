#pragma once
// Reading the remote probe script's output: the pane probe line with the identity of the
// tmux server that answered, then the foreground processes of the pane's terminal. A
// pane that answers from another server than the scan saw is not used. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "core/model/sessions/server_instance_id.hpp"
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

// What the output is read against.
struct ProbeExpectation {
  std::string pane_id;
  std::string expected_command;
  // The server the scan saw for the session.
  std::optional<core::ServerInstanceId> server_instance;
  // Whether the host's tmux reports the bracketed-paste flag; when it does not, an empty
  // flag field reads as "0".
  bool bracket_capable = false;
};

// Reads the probe script's standard output; `complete` is false when ps failed after
// the pane line was printed.
RemoteProbeResult read_probe_output(std::string_view output, bool complete,
                                    const ProbeExpectation& expected, support::MonotonicInstant at);

// No usable output: the absent-output reading, nothing read for the foreground.
RemoteProbeResult absent_probe(std::string_view pane_id, std::string_view expected_command,
                               support::MonotonicInstant at);

// "observed", "serverInstanceMismatch", "unavailable" or "refuted".
std::string_view probe_log_word(const RemoteProbeReading& reading);

}  // namespace tarnwick::transports::ssh
