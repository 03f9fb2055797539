#pragma once
// A request for a fresh look at one pane before the core acts on it. The probe adapter
// of the target's transport answers it with a probe report carrying the same number.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/model/sessions/server_instance_id.hpp"
#include "core/model/sessions/session_key.hpp"
#include "core/model/sessions/transport.hpp"

namespace tarnwick::core {

struct ProbeRequest {
  // The command the Drop expects in front of the pane: "claude", "codex", "grok" or
  // "opencode" for those agents, else the session's current command.
  std::string expected_command;
  std::uint64_t probe = 0;  // returned unchanged in the report
  SessionKey target;
  // The server instance the registry last observed for the session, when known.
  std::optional<ServerInstanceId> server_instance;
  std::chrono::nanoseconds budget{0};
  // Whether the pane's tmux reports the bracketed-paste flag. When it does not, the
  // probe lane reads an empty flag field as "0".
  bool bracket_capable = false;

  bool operator==(const ProbeRequest&) const = default;
};

// The time a transport's probe may take: 140 ms for iTerm2 and Terminal.app, 5 s for
// tmux over SSH, 100 ms for local tmux on macOS and 400 ms on Linux, 100 ms for every other
// transport.
std::chrono::nanoseconds probe_budget(Transport transport);

}  // namespace tarnwick::core
