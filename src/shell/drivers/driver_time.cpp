/*
 * Blocks the calling driver thread in real time, a plain sleep on a condition variable of its own
 * and a snapshot wait inside the cell.
 */
#include "src/shell/drivers/driver_time.hpp"

#include <condition_variable>
#include <mutex>

namespace tarnwick::shell {

bool SteadyWaits::sleep_until(support::MonotonicInstant until, std::stop_token stop) const {
  // Nothing notifies this condition: it only lets the stop request end the sleep.
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_until(lock, stop, until, [] { return false; });
  // The wait returns the predicate's false either way, so only the token tells a stop from a
  // reached instant.
  return !stop.stop_requested();
}

core::SnapshotCell::Change SteadyWaits::wait_change(const core::SnapshotCell& cell,
                                                    std::uint64_t seen,
                                                    std::optional<support::MonotonicInstant> until,
                                                    std::stop_token stop) const {
  if (until) return cell.wait_change(seen, *until, stop);
  return cell.wait_change(seen, stop);
}

}  // namespace tarnwick::shell
