/*
 * Picks a time budget by transport, from 100 ms up to 5 seconds for SSH tmux; the last return
 * covers a value outside the listed cases.
 */
#include "core/model/probe_request.hpp"

namespace tarnwick::core {

std::chrono::nanoseconds probe_budget(Transport transport) {
  using std::chrono::milliseconds;
  switch (transport) {
    case Transport::Iterm2:
    case Transport::AppleTerminal:
      return milliseconds(140);
    case Transport::SshTmux:
      return std::chrono::seconds(5);
    case Transport::Tmux:
    case Transport::Ghostty:
    case Transport::Cmux:
    case Transport::Muxy:
    case Transport::DetectOnly:
      return milliseconds(100);
  }
  return milliseconds(100);
}

}  // namespace tarnwick::core
