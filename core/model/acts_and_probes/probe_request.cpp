#include "core/model/acts_and_probes/probe_request.hpp"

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
#if defined(__APPLE__)
      return milliseconds(100);
#else
      // A tmux probe starts one tmux client. On a busy Linux machine that start alone
      // took up to about 270 ms (95 % within 100 ms) with one busy loop per core, and
      // under a CPU quota; the freshness of what it reads is judged from when its answer
      // arrived, whatever the budget.
      return milliseconds(400);
#endif
    case Transport::Ghostty:
    case Transport::Cmux:
    case Transport::Muxy:
    case Transport::DetectOnly:
      return milliseconds(100);
  }
  return milliseconds(100);
}

}  // namespace tarnwick::core
