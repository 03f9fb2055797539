#pragma once
// The listed sessions of the snapshot benchmarks: row `n` of a busy desk of Claude Code
// panes, so that the publish and the bridge benchmarks measure the same snapshot.

#include <string>

#include "core/model/snapshot/app_snapshot.hpp"

namespace tarnwick::bench {

inline core::SessionEntry session_row(int n) {
  using namespace tarnwick::core;
  SessionEntry row;
  row.key = SessionKey{Transport::Tmux, "%" + std::to_string(n), 1};
  row.title = "agent pane " + std::to_string(n);
  row.window_name = "work";
  row.container = "session-" + std::to_string(n / 10);
  row.current_command = "claude";
  row.cwd = "/home/user/projects/repository-" + std::to_string(n % 25);
  row.agent = AgentKind::ClaudeCode;
  row.detected_agent = AgentKind::ClaudeCode;
  row.status = AgentStatus::Ready;
  row.last_seen_at = "2024-05-01T10:00:00.000+02:00";
  return row;
}

}  // namespace tarnwick::bench
