/*
 * Splits a remote session's id into the host alias and tmux's pane id, and separately tests the
 * form of a pane id: the split accepts whatever follows the last colon, so callers must test it
 * themselves.
 */
#include "src/transports/ssh/remote_pane_address.hpp"

namespace tarnwick::transports::ssh {

std::optional<RemotePaneAddress> remote_pane_address(const core::SessionKey& key) {
  constexpr std::string_view kPrefix = "sshTmux:";
  std::string_view id = key.id;
  if (key.transport != core::Transport::SshTmux || !id.starts_with(kPrefix)) return std::nullopt;
  id.remove_prefix(kPrefix.size());
  std::size_t cut = id.rfind(':');
  if (cut == std::string_view::npos) return std::nullopt;
  return RemotePaneAddress{std::string(id.substr(0, cut)), std::string(id.substr(cut + 1))};
}

bool is_tmux_pane_id(std::string_view text) {
  // The size test comes first, so front() is not called on an empty text.
  if (text.size() < 2 || text.front() != '%') return false;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace tarnwick::transports::ssh
