/*
 * Keeps the last server process id remembered for each pair of socket path and pane id, under one
 * mutex; a later probe's id replaces the earlier one.
 */
#include "src/transports/tmux/probed_servers.hpp"

namespace tarnwick::transports::tmux {

void ProbedServers::remember(const ResolvedPane& pane, std::uint32_t server_pid) {
  std::lock_guard lock(mutex_);
  servers_[{pane.socket_path, pane.pane_id}] = server_pid;
}

std::optional<std::uint32_t> ProbedServers::server_of(const ResolvedPane& pane) const {
  std::lock_guard lock(mutex_);
  auto found = servers_.find({pane.socket_path, pane.pane_id});
  if (found == servers_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tarnwick::transports::tmux
