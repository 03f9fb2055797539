#pragma once
// The clocks the rest of the system reads time from: wall-clock time as the RFC 3339
// text stored in records, and the monotonic clock used for deadlines. The core never
// reads a clock itself; it is handed a ClockPort, and tests hand it a FakeClock.

#include <chrono>
#include <mutex>
#include <string>

namespace tarnwick::support {

using WallInstant = std::chrono::system_clock::time_point;
using MonotonicInstant = std::chrono::steady_clock::time_point;
// A wall-clock instant as RFC 3339 text in local time with milliseconds and a numeric
// offset, for example "2026-12-13T19:20:56.123+01:00".
using Iso8601Instant = std::string;

// `from + span`, or the latest instant there is when that sum would overflow: a
// deadline that far away is never reached, rather than wrapping into the past.
inline MonotonicInstant later_by(MonotonicInstant from, std::chrono::nanoseconds span) {
  const auto room = MonotonicInstant::max() - from;
  return span >= room ? MonotonicInstant::max() : from + span;
}

class ClockPort {
 public:
  virtual ~ClockPort() = default;
  virtual Iso8601Instant now() const = 0;
  virtual MonotonicInstant monotonic_now() const = 0;
};

// The real clocks, with the local time zone of the process.
class SystemClock final : public ClockPort {
 public:
  Iso8601Instant now() const override;
  MonotonicInstant monotonic_now() const override;
};

// A clock that moves only when told to. Both readings advance together.
class FakeClock final : public ClockPort {
 public:
  FakeClock(WallInstant wall, std::chrono::seconds utc_offset);

  Iso8601Instant now() const override;
  MonotonicInstant monotonic_now() const override;

  void advance(std::chrono::nanoseconds by);
  void set_wall(WallInstant wall, std::chrono::seconds utc_offset);

 private:
  mutable std::mutex mutex_;
  WallInstant wall_;
  std::chrono::seconds utc_offset_;
  MonotonicInstant monotonic_;
};

}  // namespace tarnwick::support
