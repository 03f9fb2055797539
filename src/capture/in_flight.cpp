/*
 * Lets one capture hold the slot at a time and ends its child process with it. begin() marks the
 * slot held and returns a guard; releasing that guard kills the child, informs the core and frees
 * the slot. slot_mutex_ covers the hold time, child_mutex_ the child.
 */
#include "src/capture/in_flight.hpp"

#include <utility>

namespace tarnwick::capture {

support::Result<InFlightGuard, InFlight::Clock::duration> InFlight::begin() {
  std::lock_guard lock(slot_mutex_);
  const auto now = Clock::now();
  // A refused caller learns how long the slot has been held.
  if (held_since_) return support::unexpected(now - *held_since_);
  held_since_ = now;
  return InFlightGuard(shared_from_this());
}

void InFlight::report_update_activity(const core::CoreHandle& core) {
  std::lock_guard lock(slot_mutex_);
  core.report_capture_activity(held_since_.has_value());
}

std::optional<InFlight::Clock::duration> InFlight::held_for() {
  std::lock_guard lock(slot_mutex_);
  if (!held_since_) return std::nullopt;
  return Clock::now() - *held_since_;
}

void InFlight::kill_on_exit() {
  std::optional<CaptureChild> child = take_child();
  if (child) child->kill_group();
}

void InFlight::store_child(CaptureChild child) {
  // Declared outside the lock, so a replaced child is destroyed after the mutex is freed.
  std::optional<CaptureChild> previous;
  {
    std::lock_guard lock(child_mutex_);
    previous = std::exchange(child_, std::move(child));
  }
}

std::optional<CaptureChild::State> InFlight::poll_child() {
  std::lock_guard lock(child_mutex_);
  if (!child_) return std::nullopt;
  return child_->try_wait();
}

// Emptying the field gives the child to one caller only, be it kill_on_exit or release.
std::optional<CaptureChild> InFlight::take_child() {
  std::lock_guard lock(child_mutex_);
  return std::exchange(child_, std::nullopt);
}

InFlightGuard& InFlightGuard::operator=(InFlightGuard&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = std::move(other.slot_);
    core_ = std::move(other.core_);
  }
  return *this;
}

void InFlightGuard::suppress_update_notice(core::CoreHandle core) {
  core.send(core::msg::ReportCaptureActivity{true});
  core_ = std::move(core);
}

void InFlightGuard::release() {
  if (!slot_) return;  // moved from
  // Keeps the slot alive until the lock below, destroyed first, has let go of its mutex.
  std::shared_ptr<InFlight> slot = std::move(slot_);
  slot_.reset();
  // The tool first, outside any mutex: the core hears "ended" only once it is gone.
  if (std::optional<CaptureChild> child = slot->take_child()) child->kill_and_reap();
  std::lock_guard lock(slot->slot_mutex_);
  if (core_) {
    core_->report_capture_activity(false);
    core_.reset();
  }
  slot->held_since_.reset();
}

}  // namespace tarnwick::capture
