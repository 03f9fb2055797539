/*
 * Picks the time limit of one scan unit by transport.
 */
#include "core/model/sessions/scan_request.hpp"

namespace tarnwick::core {

std::chrono::nanoseconds scan_unit_budget(Transport transport) {
  using namespace std::chrono_literals;
  switch (transport) {
    case Transport::Iterm2:
    case Transport::AppleTerminal:
    case Transport::Ghostty:
      return 2s;
    // A transport added to the enum gets 800 ms unless it is listed above.
    default:
      return 800ms;
  }
}

}  // namespace tarnwick::core
