#pragma once
// The fresh look at every scanned transport just before the session list is shown:
// first the remote tmux hosts, then each local transport in turn.

#include <array>
#include <memory>

#include "core/model/sessions/transport.hpp"

namespace tarnwick::transports::router {

// The local transports a fresh look asks for, in the order asked: tmux, iTerm2,
// Terminal.app, Ghostty, cmux and detect-only. muxy has no lane, and SSH tmux is
// covered by the remote scan that comes first.
inline constexpr std::array<core::Transport, 6> rescanned_transports() {
  using core::Transport;
  return {Transport::Tmux,    Transport::Iterm2, Transport::AppleTerminal,
          Transport::Ghostty, Transport::Cmux,   Transport::DetectOnly};
}

// The two scan requests the re-validation makes of the core. Each sends its request,
// waiting for room on the core's queue, then waits for the core's reply (whose value
// is not used); false when the request could not be sent or its reply was dropped.
class ScanRequester {
 public:
  virtual ~ScanRequester() = default;
  virtual bool request_remote_scan() = 0;
  virtual bool request_priority_scan(core::Transport transport) = 0;
};

// Asks the core for a remote tmux scan and waits for its reply; logs when the core
// cannot be reached.
void request_remote_scan(ScanRequester& requester);

// Starts the re-validation on a thread of its own and returns at once.
void request_priority_rescan(std::shared_ptr<ScanRequester> requester);

// The re-validation itself: a remote scan, then a priority scan of tmux, iTerm2,
// Terminal.app, Ghostty, cmux and detect-only, one after another. Stops at the first
// priority scan the core cannot be reached for. Blocking.
void run_priority_rescan(ScanRequester& requester);

}  // namespace tarnwick::transports::router
