/*
 * Translates each deadline from slowed to steady time and leaves the waiting, with its stop token,
 * to the steady waits.
 */
#include "tests/whole_drop/slowed_waits.hpp"

namespace tarnwick::whole_drop {

bool SlowedWaits::sleep_until(support::MonotonicInstant until, std::stop_token stop) const {
  return steady_.sleep_until(clock_->steady_instant(until), stop);
}

core::SnapshotCell::Change SlowedWaits::wait_change(const core::SnapshotCell& cell,
                                                    std::uint64_t seen,
                                                    std::optional<support::MonotonicInstant> until,
                                                    std::stop_token stop) const {
  // An absent deadline stays absent; only a given one needs converting.
  if (until) until = clock_->steady_instant(*until);
  return steady_.wait_change(cell, seen, until, stop);
}

}  // namespace tarnwick::whole_drop
