/*
 * Sorts configured entries by their first character, appending to what is already there; an empty
 * entry counts as a name.
 */
#include "src/transports/tmux/socket_search.hpp"

namespace tarnwick::transports::tmux {

SocketSearch& SocketSearch::with_user_paths(const std::vector<std::string>& configured) {
  for (const auto& entry : configured) {
    (entry.starts_with('/') ? configured_paths : configured_names).push_back(entry);
  }
  return *this;
}

}  // namespace tarnwick::transports::tmux
