#pragma once
// Where the cmux control socket may be: the environment a cmux operation reads afresh
// each time (a cmux started or moved since the last scan is found at the next), and
// the candidate paths it gives, in the order they are tried.
//
// Threading: socket_environment reads the process environment; the rest is pure
// (candidate_present reads one file's status).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::transports::cmux {

struct SocketEnvironment {
  std::optional<std::string> socket_override;  // CMUX_SOCKET_PATH
  std::optional<std::string> home;             // HOME
  std::uint32_t euid = 0;

  bool operator==(const SocketEnvironment&) const = default;
};

// The environment now. A variable that is unset or not valid UTF-8 is absent.
SocketEnvironment socket_environment();

// Where the lanes get their environment: socket_environment in the application; tests
// point it at a fake server.
using EnvironmentSource = std::function<SocketEnvironment()>;

// The override, trimmed, when it holds more than white space; otherwise the home
// folder's ".local/state/cmux/cmux.sock" (with a home) and then "/tmp/cmux.sock". The
// fallback is fixed: a TMPDIR another program set must not choose the socket.
std::vector<std::string> socket_candidates(const SocketEnvironment& environment);

// Whether some candidate's status can be read without following a link: the
// candidates the handshake would not skip, so a cmux that may answer.
bool candidate_present(const SocketEnvironment& environment);

}  // namespace tarnwick::transports::cmux
