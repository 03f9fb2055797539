/*
 * Keeps one process id for each pair of alias and pane id in a map under a mutex, so a later probe
 * of the same pane replaces the earlier id, and a pane without an entry reads back as nullopt.
 */
#include "src/transports/ssh/remote_probed_servers.hpp"

namespace tarnwick::transports::ssh {

void RemoteProbedServers::remember(std::string_view alias, std::string_view pane_id,
                                   std::uint32_t server_pid) {
  std::lock_guard lock(mutex_);
  servers_[{std::string(alias), std::string(pane_id)}] = server_pid;
}

std::optional<std::uint32_t> RemoteProbedServers::server_of(std::string_view alias,
                                                            std::string_view pane_id) const {
  std::lock_guard lock(mutex_);
  auto found = servers_.find({std::string(alias), std::string(pane_id)});
  if (found == servers_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tarnwick::transports::ssh
