#pragma once
// How long one act on a pane may take at most, by transport and act: the bound each
// transport's act lane keeps (its own constants are these), and the figures a Drop's
// deadline is made from. An act a transport never performs has none (zero).

#include <chrono>

#include "core/model/acts_and_probes/failure_cause.hpp"  // TransportActKind
#include "core/model/sessions/transport.hpp"

namespace tarnwick::core {

constexpr std::chrono::nanoseconds act_budget(Transport transport, TransportActKind act) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  switch (transport) {
    case Transport::Tmux:  // paste and Enter share one budget; focus has its own
      return act == TransportActKind::Focus ? milliseconds(1300) : milliseconds(1200);
    case Transport::Iterm2:  // one osascript run each
      return act == TransportActKind::Paste   ? milliseconds(1200)
             : act == TransportActKind::Enter ? milliseconds(180)
                                              : milliseconds(1500);
    case Transport::AppleTerminal:  // never typed into; brought forward only
      return act == TransportActKind::Focus ? milliseconds(1500) : nanoseconds(0);
    case Transport::Ghostty:  // the act and its re-read of Ghostty
      return milliseconds(2000);
    case Transport::Cmux:  // the control socket's round trips
      return milliseconds(1500);
    case Transport::SshTmux:  // one remote script each; a remote pane is never focused
      return act == TransportActKind::Focus ? nanoseconds(0) : milliseconds(5000);
    case Transport::Muxy:
    case Transport::DetectOnly:
      return nanoseconds(0);
  }
  return nanoseconds(0);
}

}  // namespace tarnwick::core
