/*
 * Passes real readings straight through from the system clocks, and keeps the fake's wall time,
 * offset and monotonic time under one mutex, so a test may move them while other threads read.
 */
#include "support/clock.hpp"

#include "support/rfc3339.hpp"

namespace tarnwick::support {

Iso8601Instant SystemClock::now() const {
  return format_rfc3339_local(std::chrono::system_clock::now());
}

MonotonicInstant SystemClock::monotonic_now() const { return std::chrono::steady_clock::now(); }

FakeClock::FakeClock(WallInstant wall, std::chrono::seconds utc_offset)
    : wall_(wall), utc_offset_(utc_offset), monotonic_(std::chrono::hours(1)) {}

Iso8601Instant FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return format_rfc3339(wall_, utc_offset_);
}

MonotonicInstant FakeClock::monotonic_now() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void FakeClock::advance(std::chrono::nanoseconds by) {
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<WallInstant::duration>(by);
  monotonic_ += by;
}

// The monotonic reading stays put, so wall time can jump, even backwards, without bringing
// deadlines nearer.
void FakeClock::set_wall(WallInstant wall, std::chrono::seconds utc_offset) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
  utc_offset_ = utc_offset;
}

}  // namespace tarnwick::support
