#pragma once
// One session found by a local transport scan: a tmux pane, an iTerm2 session, a
// Terminal.app tab, a cmux surface or a detect-only process. The comments give the
// tmux value of each field.

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/agents/agent_fact.hpp"
#include "core/model/sessions/server_instance_id.hpp"
#include "core/model/sessions/socket_ref.hpp"

namespace tarnwick::core {

struct SessionFact {
  std::optional<ServerInstanceId> instance;  // #{pid} and #{start_time} of the server
  std::string id;                            // #{pane_id}
  std::string tmux_session;                  // #{session_id}; empty for other transports
  std::string title;                         // #{session_name}
  std::string window_id;                     // #{window_id}
  std::string window_name;                   // #{window_name}
  std::string current_command;               // #{pane_current_command}
  std::string cwd;                           // #{pane_current_path}; empty when unknown
  SocketRef socket;                          // its label is the container label
  std::string server_version;                // #{version}, trimmed
  std::optional<std::string> tty;            // #{pane_tty}
  std::optional<std::uint32_t> pid;          // #{pane_pid}
  AgentFact agent;
  bool pane_dead = false;  // #{pane_dead} is exactly "1"

  bool operator==(const SessionFact&) const = default;
};

}  // namespace tarnwick::core
