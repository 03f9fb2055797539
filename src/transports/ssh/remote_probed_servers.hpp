#pragma once
// Which tmux server each remote pane's last probe saw, by the server's process id. The
// remote paste and Enter are tied to that server inside the host's tmux itself, so that a
// server started since on the host (whose pane of the same id is another program) gets
// nothing. Written by the remote probe lane, read by the remote act lane; any thread, it
// takes its own lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::transports::ssh {

class RemoteProbedServers {
 public:
  void remember(std::string_view alias, std::string_view pane_id, std::uint32_t server_pid);
  // The server the pane's last probe saw; none when no probe saw one.
  std::optional<std::uint32_t> server_of(std::string_view alias, std::string_view pane_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::uint32_t> servers_;
};

}  // namespace tarnwick::transports::ssh
