#include "src/shell/drivers/drive_scan_schedule.hpp"

#include <chrono>

namespace tarnwick::shell {
namespace {

// How long to wait before asking again when the core names no due scan (none is
// scheduled, or an update is about to install).
constexpr std::chrono::seconds kScanRetry{2};

}  // namespace

void drive_scan_schedule(std::stop_token stop, core::CoreHandle core, DriverTime time) {
  support::MonotonicInstant due = time.clock->monotonic_now();
  while (!stop.stop_requested()) {
    // A due instant already past is ticked at once.
    if (!time.waits->sleep_until(due, stop)) return;
    const support::MonotonicInstant at = time.clock->monotonic_now();
    const auto next = core.scan_tick(at);
    if (!next) return;  // the core is gone
    due = next->value_or(support::later_by(at, kScanRetry));
  }
}

}  // namespace tarnwick::shell
