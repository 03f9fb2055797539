/*
 * Keeps one entry per socket although the map's keys are plain strings: each lookup scans and
 * compares paths by component, because a find by key would miss other spellings.
 */
#include "core/model/sessions/tmux_client.hpp"

#include "support/path.hpp"

namespace tarnwick::core {

TmuxClientMap& TmuxClientMap::with_socket(std::string_view path, std::vector<TmuxClient> clients) {
  // Erased first, since emplace leaves an equal key's old list in place and another spelling would
  // become a second entry.
  std::erase_if(sockets_,
                [&](const auto& entry) { return support::paths_equal(entry.first, path); });
  sockets_.emplace(std::string(path), std::move(clients));
  return *this;
}

TmuxClientMap& TmuxClientMap::retain_sockets(const std::function<bool(const std::string&)>& keep) {
  std::erase_if(sockets_, [&](const auto& entry) { return !keep(entry.first); });
  return *this;
}

// The pointer lasts until that entry is replaced or dropped.
const std::vector<TmuxClient>* TmuxClientMap::clients_on(std::string_view path) const {
  for (const auto& [socket, clients] : sockets_) {
    if (support::paths_equal(socket, path)) return &clients;
  }
  return nullptr;
}

}  // namespace tarnwick::core
