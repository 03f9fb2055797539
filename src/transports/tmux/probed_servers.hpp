#pragma once
// Which tmux server each pane's last probe saw, by the server's process id. The acts on a
// pane are tied to that server inside tmux itself, so that a server started since on the
// same socket (whose "%0" is another program) gets nothing. Shared by the probe and act
// lanes through the injector; any thread, it takes its own lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "src/transports/tmux/socket_directory.hpp"

namespace tarnwick::transports::tmux {

class ProbedServers {
 public:
  void remember(const ResolvedPane& pane, std::uint32_t server_pid);
  // The server the pane's last probe saw; none when no probe read one.
  std::optional<std::uint32_t> server_of(const ResolvedPane& pane) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::uint32_t> servers_;
};

}  // namespace tarnwick::transports::tmux
