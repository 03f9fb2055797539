#include "src/shell/drivers/drive_drop_deadlines.hpp"

#include <variant>

namespace tarnwick::shell {

void drive_drop_deadlines(std::stop_token stop, core::CoreHandle core,
                          std::shared_ptr<const core::SnapshotCell> snapshots, DriverTime time) {
  while (!stop.stop_requested()) {
    // Read before the tick, so that a snapshot published between the core's answer and
    // the wait still ends the wait.
    const std::uint64_t seen = snapshots->read().version;
    const auto deadline = core.drop_deadline_tick(time.clock->monotonic_now(), time.clock->now());
    if (!deadline) return;  // the core is gone
    // A tick publishes only when it expired something, so waking on each change never
    // feeds itself; a deadline already past ends the wait at once.
    const auto change = time.waits->wait_change(*snapshots, seen, *deadline, stop);
    if (const auto* end = std::get_if<support::WaitEnd>(&change)) {
      if (*end != support::WaitEnd::Deadline) return;  // the publisher is gone, or stopped
    }
  }
}

}  // namespace tarnwick::shell
