#pragma once
// The two instants one observation pass judges against, read from the lane's clock: a
// monotonic one for screen stillness and CPU windows, and the wall-clock time in ms
// since the Unix epoch for the agents' own reports. A pure reading; any thread.

#include <cstdint>

#include "support/clock.hpp"

namespace tarnwick::agents {

struct PassInstants {
  support::MonotonicInstant now;
  std::int64_t now_ms = 0;  // 0 when the clock's text does not read as RFC 3339
};

PassInstants pass_instants(const support::ClockPort& clock);

}  // namespace tarnwick::agents
