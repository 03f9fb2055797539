/*
 * Resolves session ids shaped like "tmux:label:%12" to a socket path and pane id, through a
 * mutex-guarded label map that each remember() call replaces whole, dropping labels not in the new
 * list.
 */
#include "src/transports/tmux/socket_directory.hpp"

#include <algorithm>

namespace tarnwick::transports::tmux {

void SocketDirectory::remember(const std::vector<DiscoveredSocket>& discovered) {
  std::map<std::string, std::string> fresh;
  // When a label repeats, emplace keeps the first path.
  for (const auto& entry : discovered) fresh.emplace(entry.socket.label, entry.socket.path);
  std::lock_guard lock(mutex_);
  paths_by_label_ = std::move(fresh);
}

std::optional<ResolvedPane> SocketDirectory::resolve(std::string_view session_id) const {
  constexpr std::string_view kPrefix = "tmux:";
  if (!session_id.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = session_id.substr(kPrefix.size());
  // Splitting at the last colon lets labels contain colons: "tmux:a:b:%3" yields "a:b" and "%3".
  auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view label = rest.substr(0, colon);
  std::string_view pane = rest.substr(colon + 1);
  // The size check runs first, so pane[0] exists and a bare "%" is rejected.
  if (pane.size() < 2 || pane[0] != '%') return std::nullopt;
  if (!std::all_of(pane.begin() + 1, pane.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  auto found = paths_by_label_.find(std::string(label));
  if (found == paths_by_label_.end()) return std::nullopt;
  return ResolvedPane{found->second, std::string(pane)};
}

}  // namespace tarnwick::transports::tmux
