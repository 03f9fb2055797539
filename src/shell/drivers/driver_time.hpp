#pragma once
// The time a driver reads and waits for. A driver stamps its ticks with `clock` (the
// shared clock of the core) and waits between them through `waits`: until an instant,
// or for a newer snapshot until an instant. Either wait ends early, and says so, once the
// driver's stop is requested. The running application waits on the steady clock
// (`SteadyWaits`); driver tests wait on fake time that moves only when the test moves it.
// Both parts are safe to share between drivers.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/actor/loop/snapshot_cell.hpp"
#include "support/clock.hpp"

namespace tarnwick::shell {

class DriverWaits {
 public:
  virtual ~DriverWaits() = default;
  // Waits until `until`, at once when it has passed; false when `stop` was requested
  // first.
  virtual bool sleep_until(support::MonotonicInstant until, std::stop_token stop) const = 0;
  // Waits for a snapshot newer than `seen`, until `until` when there is one; answers as
  // `core::SnapshotCell::wait_change` does.
  virtual core::SnapshotCell::Change wait_change(const core::SnapshotCell& cell, std::uint64_t seen,
                                                 std::optional<support::MonotonicInstant> until,
                                                 std::stop_token stop) const = 0;
};

// Waits on the steady clock, which is what `support::SystemClock::monotonic_now` reads.
class SteadyWaits final : public DriverWaits {
 public:
  bool sleep_until(support::MonotonicInstant until, std::stop_token stop) const override;
  core::SnapshotCell::Change wait_change(const core::SnapshotCell& cell, std::uint64_t seen,
                                         std::optional<support::MonotonicInstant> until,
                                         std::stop_token stop) const override;
};

struct DriverTime {
  std::shared_ptr<const support::ClockPort> clock;
  std::shared_ptr<const DriverWaits> waits;
};

}  // namespace tarnwick::shell
