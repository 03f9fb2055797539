#pragma once
// Test support: driver waits on fake time. A wait that cannot end at once ends only when
// the test moves the fake clock to its instant, when the snapshot cell changes or closes,
// or when the driver is stopped. The test sees each such wait begin, with the instant it
// waits for, so it steps a driver through its waits in order and moves time only while
// the driver is known to wait. A driver that never begins the awaited wait fails the
// test after kDriverGuard of real time instead of holding it. Any thread may call any
// member.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/shell/drivers/driver_time.hpp"

namespace tarnwick::shell::testing {

// Far beyond what any step of a driver on fake time takes, even on a busy machine.
inline constexpr std::chrono::seconds kDriverGuard{30};

class FakeDriverWaits final : public DriverWaits {
 public:
  // A wait that did not end at once.
  struct Begun {
    std::optional<support::MonotonicInstant> until;  // none: until a change only
    std::uint64_t seen = 0;                          // the revision a snapshot wait began on
  };

  explicit FakeDriverWaits(std::shared_ptr<support::FakeClock> clock) : clock_(std::move(clock)) {}

  bool sleep_until(support::MonotonicInstant until, std::stop_token stop) const override {
    std::unique_lock lock(mutex_);
    if (clock_->monotonic_now() >= until) return true;
    begun_.push_back(Begun{until, 0});
    changed_.notify_all();
    return changed_.wait(lock, stop, [&] { return clock_->monotonic_now() >= until; });
  }

  core::SnapshotCell::Change wait_change(const core::SnapshotCell& cell, std::uint64_t seen,
                                         std::optional<support::MonotonicInstant> until,
                                         std::stop_token stop) const override {
    // A change, a close or a stop already there answers without waiting.
    auto at_once = cell.wait_change(seen, support::MonotonicInstant{}, stop);
    const auto* end = std::get_if<support::WaitEnd>(&at_once);
    if (!end || *end != support::WaitEnd::Deadline) return at_once;

    // The cell wakes on `wake`: requested by the driver's stop, or by moving time past
    // `until`.
    std::stop_source wake;
    std::stop_callback forward(stop, [&] { wake.request_stop(); });
    {
      std::lock_guard lock(mutex_);
      if (until && clock_->monotonic_now() >= *until) return support::WaitEnd::Deadline;
      begun_.push_back(Begun{until, seen});
      if (until) alarms_.push_back(Alarm{*until, &wake});
      changed_.notify_all();
    }
    auto change = cell.wait_change(seen, wake.get_token());
    {
      std::lock_guard lock(mutex_);
      std::erase_if(alarms_, [&](const Alarm& a) { return a.wake == &wake; });
    }
    end = std::get_if<support::WaitEnd>(&change);
    if (end && *end == support::WaitEnd::Stopped && !stop.stop_requested()) {
      return support::WaitEnd::Deadline;
    }
    return change;
  }

  // Waits until a driver begins a wait that does not end at once, and answers it. When
  // none begins, fails the test and answers a wait that matches nothing.
  Begun next_wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kDriverGuard, [&] { return !begun_.empty(); })) {
      ADD_FAILURE() << "the driver began no wait";
      return Begun{support::MonotonicInstant::min(), std::numeric_limits<std::uint64_t>::max()};
    }
    Begun begun = begun_.front();
    begun_.pop_front();
    return begun;
  }

  // The instant the deadline driver waits for once it waits on `cell`'s current revision
  // (none: it waits for a change only). Waits that a later revision ended are passed
  // over; nothing else may publish while this runs.
  std::optional<support::MonotonicInstant> settled_wait(const core::SnapshotCell& cell) {
    while (true) {
      const Begun begun = next_wait();
      if (begun.seen >= cell.read().version) return begun.until;
    }
  }

  // Moves the fake clock forward to `to` and ends the waits due by then.
  void advance_to(support::MonotonicInstant to) {
    std::lock_guard lock(mutex_);
    const auto now = clock_->monotonic_now();
    if (to < now) {
      ADD_FAILURE() << "fake time only moves forward";
      return;
    }
    clock_->advance(to - now);
    std::erase_if(alarms_, [&](const Alarm& alarm) {
      if (alarm.until > to) return false;
      alarm.wake->request_stop();
      return true;
    });
    changed_.notify_all();
  }

 private:
  struct Alarm {
    support::MonotonicInstant until;
    std::stop_source* wake;
  };

  std::shared_ptr<support::FakeClock> clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  mutable std::deque<Begun> begun_;
  mutable std::vector<Alarm> alarms_;
};

}  // namespace tarnwick::shell::testing
