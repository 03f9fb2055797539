#pragma once
// The transports covered by local scan lanes.

#include <array>

#include "core/model/sessions/transport.hpp"

namespace tarnwick::transports::router {

// tmux, iTerm2, Terminal.app, Ghostty and cmux, in transport order.
inline constexpr std::array<core::Transport, 5> scanned_transports() {
  using core::Transport;
  return {Transport::Tmux, Transport::Iterm2, Transport::AppleTerminal, Transport::Ghostty,
          Transport::Cmux};
}

}  // namespace tarnwick::transports::router
