#pragma once
// The address of a pane on an SSH host, read from the session id the remote scan gives
// it: "sshTmux:", the host alias, ":" and tmux's pane id ("sshTmux:devbox:%3").

#include <optional>
#include <string>
#include <string_view>

#include "core/model/sessions/session_key.hpp"

namespace tarnwick::transports::ssh {

struct RemotePaneAddress {
  std::string alias;
  std::string pane_id;
  bool operator==(const RemotePaneAddress&) const = default;
};

// The alias and pane id of a session of transport sshTmux whose id begins with
// "sshTmux:"; the rest is cut at its last ":", so an alias may itself hold ":". None for
// any other session.
std::optional<RemotePaneAddress> remote_pane_address(const core::SessionKey& key);

// "%" followed by one or more ASCII digits.
bool is_tmux_pane_id(std::string_view text);

}  // namespace tarnwick::transports::ssh
