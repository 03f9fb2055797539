#pragma once
// The HUD's process-wide window state, shared between the main thread (which changes
// the panel), the presentation driver, the commands and the window lifecycle: flags are
// sequentially consistent atomics, the other cells each sit behind their own mutex and
// are only held for a read or a write (no two at once). `HudTimings` is the managed seam
// through which tests set the clock and the delays.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/geometry.hpp"
#include "support/clock.hpp"

namespace tarnwick::windows::hud_window {

using platform::window_shell::Point;
using platform::window_shell::Rect;
using MonotonicInstant = std::chrono::steady_clock::time_point;

// A value behind its own mutex.
template <typename T>
class GuardedCell {
 public:
  explicit GuardedCell(T initial) : value_(std::move(initial)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // The value, leaving `empty` in its place.
  T take(T empty) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(empty));
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

// What an interactive capture keeps of the HUD while it hides it.
struct SavedCaptureFrame {
  std::optional<Point> placement_centre;
  bool user_moved = false;
};

inline constexpr double kDefaultContentHeight = 320;
inline constexpr double kDefaultRootEm = 16;

// The panel's window number in the panel model; 0 until built.
inline std::atomic<std::int64_t> HUD_PANEL{0};
inline std::atomic<bool> HUD_VISIBLE{false};
inline GuardedCell<std::optional<MonotonicInstant>> HUD_SHOWN_AT{std::nullopt};
inline std::atomic<bool> HUD_USER_MOVED{false};
// In the shell's desktop coordinates (logical points).
inline GuardedCell<std::optional<Point>> PLACEMENT_CENTRE{std::nullopt};
inline GuardedCell<std::optional<SavedCaptureFrame>> INTERACTIVE_CAPTURE_HUD_FRAME{std::nullopt};
inline std::atomic<bool> SUPPRESS_RESIGN_CANCEL{false};
inline std::atomic<bool> NATIVE_DRAG_PROBE_ACTIVE{false};
inline std::atomic<std::uint64_t> NATIVE_DRAG_PROBE_TOKEN{0};
inline std::atomic<bool> NATIVE_DRAG_OBSERVED{false};
// 0 none or left, 1 over the HUD, 2 dropped on it (then it stays 2 until reset).
inline std::atomic<std::uint8_t> NATIVE_DRAG_STATE{0};
inline std::atomic<bool> APPLYING_HUD_FRAME{false};
// In AppKit screen coordinates.
inline GuardedCell<std::optional<Point>> LAST_APPLIED_ORIGIN{std::nullopt};
inline GuardedCell<double> HUD_CONTENT_HEIGHT{kDefaultContentHeight};
inline GuardedCell<double> HUD_ROOT_EM{kDefaultRootEm};

double content_height();
double stored_root_em();

// Puts every cell back to its starting value (a fresh process, for tests).
void reset_window_state();

// The clock and the delays of the HUD, managed by the application; the defaults when
// none is managed.
struct HudTimings {
  std::function<MonotonicInstant()> now = [] { return std::chrono::steady_clock::now(); };
  // The local time the core's requests are stamped with.
  std::function<std::string()> wall_now = [] { return support::SystemClock().now(); };
  std::chrono::milliseconds show_grace{2000};
  std::chrono::milliseconds exit_motion{80};
  std::chrono::milliseconds drag_poll{16};
  std::chrono::milliseconds drag_give_up{5000};
  std::chrono::milliseconds drag_settle{75};
  // How a delay is waited for; tests make it return at once or advance their clock.
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
  };
};

HudTimings timings_of(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::windows::hud_window
