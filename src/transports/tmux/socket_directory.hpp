#pragma once
// The process-wide map from tmux socket label to socket path. The scan lane replaces it
// after every discovery; the act and probe lanes resolve session ids against it.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/transports/tmux/discovered_socket.hpp"

namespace tarnwick::transports::tmux {

struct ResolvedPane {
  std::string socket_path;
  std::string pane_id;  // "%" and digits

  bool operator==(const ResolvedPane&) const = default;
};

class SocketDirectory {
 public:
  // Replaces the whole map with the sockets of one discovery; when two share a label,
  // the first keeps it.
  void remember(const std::vector<DiscoveredSocket>& discovered);

  // For "tmux:LABEL:%N" whose label was remembered: the socket path and "%N".
  std::optional<ResolvedPane> resolve(std::string_view session_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> paths_by_label_;
};

}  // namespace tarnwick::transports::tmux
