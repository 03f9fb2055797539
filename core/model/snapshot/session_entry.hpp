#pragma once
// One row of the session list as pages see it. The session projection fills the values;
// this file holds the record and its JSON form.

#include <optional>
#include <string>
#include <vector>

#include "core/model/agents/agent_enumerations.hpp"
#include "core/model/remote_hosts/remote_host.hpp"
#include "core/model/sessions/session_key.hpp"
#include "core/model/sessions/transport.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct SessionEntry {
  SessionKey key;
  std::string title;
  std::string window_name;
  std::string container;        // the session's container label
  std::string current_command;  // the pane's foreground command
  std::string cwd;
  bool pane_dead = false;
  AgentKind agent = AgentKind::Unknown;  // the designated kind when there is one
  AgentSource agent_source = AgentSource::Detected;
  AgentKind detected_agent = AgentKind::Unknown;
  bool agent_mismatch = false;
  AgentStatus status = AgentStatus::Unknown;
  Attachability attachability = Attachability::Attachable;
  std::optional<std::string> unavailable_reason;  // none when nothing blocks a Drop
  Locality locality = Locality::Local;
  std::string last_seen_at;
  std::vector<Transport> auxiliary_transports;
  std::optional<RemoteHostDisplay> remote_host;  // for a session on an SSH host

  bool operator==(const SessionEntry&) const = default;

  // Every key in order, absent values as null.
  support::Json to_json() const;
};

}  // namespace tarnwick::core
