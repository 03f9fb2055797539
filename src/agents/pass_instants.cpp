/*
 * Reads the monotonic instant first, then parses the wall-clock text to nanoseconds and cuts that
 * to whole milliseconds.
 */
#include "src/agents/pass_instants.hpp"

#include "support/rfc3339.hpp"

namespace tarnwick::agents {

PassInstants pass_instants(const support::ClockPort& clock) {
  PassInstants instants{clock.monotonic_now(), 0};
  if (auto nanoseconds = support::parse_rfc3339(clock.now())) {
    instants.now_ms = *nanoseconds / 1'000'000;
  }
  return instants;
}

}  // namespace tarnwick::agents
