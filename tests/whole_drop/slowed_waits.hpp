#pragma once
// The drivers' waits on a SlowedClock: an instant read on that clock is waited for on the
// steady clock at the moment the slowed clock will read it, so the drivers tick the back
// end at its own, stretched, deadlines. Shared by any number of threads.

#include <memory>

#include "src/shell/drivers/driver_time.hpp"
#include "tests/whole_drop/slowed_clock.hpp"

namespace tarnwick::whole_drop {

class SlowedWaits final : public shell::DriverWaits {
 public:
  explicit SlowedWaits(std::shared_ptr<const SlowedClock> clock) : clock_(std::move(clock)) {}

  bool sleep_until(support::MonotonicInstant until, std::stop_token stop) const override;
  core::SnapshotCell::Change wait_change(const core::SnapshotCell& cell, std::uint64_t seen,
                                         std::optional<support::MonotonicInstant> until,
                                         std::stop_token stop) const override;

 private:
  std::shared_ptr<const SlowedClock> clock_;
  shell::SteadyWaits steady_;
};

}  // namespace tarnwick::whole_drop
