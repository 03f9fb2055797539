#pragma once
// The process-wide single-flight slot: at most one capture-like operation (an area
// capture, Drop Latest Screenshot, an image import, the update installer's reservation)
// runs at a time; a second is refused at once, never queued. The slot also holds the
// running capture tool, so that quitting can kill it, and tells the core whether such
// work runs, so that no update notice stays up meanwhile.
//
// Threading: shared between threads. The slot mutex and the child mutex are never held
// together; killing and waiting for the tool happen outside both.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "core/actor/loop/core_handle.hpp"
#include "src/capture/capture_child.hpp"
#include "support/result.hpp"

namespace tarnwick::capture {

class InFlightGuard;

class InFlight : public std::enable_shared_from_this<InFlight> {
 public:
  using Clock = std::chrono::steady_clock;

  static std::shared_ptr<InFlight> create() { return std::shared_ptr<InFlight>(new InFlight()); }

  // Takes the slot, or answers how long the current holder has held it. Never waits;
  // a refusal changes nothing.
  support::Result<InFlightGuard, Clock::duration> begin();

  // How long the current holder has held the slot; none when it is free. Never waits
  // for anything but the slot's own lock.
  std::optional<Clock::duration> held_for();

  // Tells the core whether the slot is held, without waiting for queue room.
  void report_update_activity(const core::CoreHandle& core);

  // The quit hook: kills the running tool, if any, without waiting for it. The
  // supervisor then finds the child slot empty and ends the attempt.
  void kill_on_exit();

  // The supervisor's side of the child slot.
  // Stores the spawned tool (a child still there is dropped).
  void store_child(CaptureChild child);
  // Polls the stored tool without blocking; none when the slot is empty (quit took it).
  std::optional<CaptureChild::State> poll_child();
  // Takes the tool out; none when the slot was already empty.
  std::optional<CaptureChild> take_child();

 private:
  friend class InFlightGuard;
  InFlight() = default;

  std::mutex slot_mutex_;
  std::optional<Clock::time_point> held_since_;
  std::mutex child_mutex_;
  std::optional<CaptureChild> child_;
};

// Proof of holding the slot; releasing it (on destruction) kills and reaps a tool still
// in the child slot, then frees the slot and, when a core handle was stored, tells the
// core the work has ended.
class InFlightGuard {
 public:
  InFlightGuard(InFlightGuard&& other) noexcept = default;
  InFlightGuard& operator=(InFlightGuard&& other) noexcept;
  InFlightGuard(const InFlightGuard&) = delete;
  InFlightGuard& operator=(const InFlightGuard&) = delete;
  ~InFlightGuard() { release(); }

  // Tells the core that capture-like work runs, waiting for queue room (a closed queue
  // loses the message), then keeps the handle for the report at release.
  void suppress_update_notice(core::CoreHandle core);

 private:
  friend class InFlight;
  explicit InFlightGuard(std::shared_ptr<InFlight> slot) : slot_(std::move(slot)) {}
  void release();

  std::shared_ptr<InFlight> slot_;
  std::optional<core::CoreHandle> core_;
};

}  // namespace tarnwick::capture
