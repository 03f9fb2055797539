#pragma once
// One tmux server socket found by discovery.

#include "core/model/sessions/socket_ref.hpp"

namespace tarnwick::transports::tmux {

enum class SocketOrigin {
  SearchedDirectory,  // an entry of a per-user socket folder
  ConfiguredPath,     // an absolute path the user configured
};

struct DiscoveredSocket {
  core::SocketRef socket;  // canonical path and container label
  SocketOrigin origin = SocketOrigin::SearchedDirectory;

  bool operator==(const DiscoveredSocket&) const = default;
};

}  // namespace tarnwick::transports::tmux
