/*
 * Refreshes the reader once for the whole batch, then converts each start found from seconds to
 * milliseconds.
 */
#include "src/agents/start_time_probe.hpp"

#include <limits>

namespace tarnwick::agents {

ProcessStartTimes StartTimeProbe::collect(std::span<const std::uint32_t> pids) {
  ProcessStartTimes starts;
  if (pids.empty()) return starts;
  reader_->refresh(pids);
  for (std::uint32_t pid : pids) {
    auto process = reader_->process(pid);
    // Comparing with the maximum divided by 1000 keeps the multiplication below from overflowing.
    if (!process || process->start_time < 0 ||
        process->start_time > std::numeric_limits<std::int64_t>::max() / 1000) {
      continue;
    }
    starts[pid] = process->start_time * 1000;
  }
  return starts;
}

}  // namespace tarnwick::agents
