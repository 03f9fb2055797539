/*
 * Follows the core's snapshots and shows, keeps or hides the HUD to match. drive remembers what is
 * on screen; a show blocks it until the main thread has answered, while a hide runs in a spawned
 * task after the exit motion. A Drop is shown as an attempt of the presentation coordinator, and
 * once on screen it is reported to the core and the capture store. The main-thread show and hide
 * also keep the shared flags that the panel's move and key-loss callbacks read.
 */
#include "src/windows/hud_presentation.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <variant>

#include "core/actor/loop/core_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/presentation_coordinator.hpp"
#include "src/shell/lifecycle.hpp"
#include "src/shell/panel_window.hpp"
#include "src/windows/hud_fallbacks.hpp"
#include "src/windows/hud_geometry.hpp"
#include "src/windows/hud_log.hpp"
#include "support/concurrency/one_shot.hpp"

namespace tarnwick::windows::hud_window {
namespace {

namespace ws = platform::window_shell;

// Tells both the core and the capture store that the Drop reached the screen. Each is looked up
// separately, so one being absent does not stop the other; a drop id that does not parse skips the
// store alone.
void mark_presented(ws::AppHandle& app, const PresentedDrop& drop) {
  if (const auto* core = app.try_state<core::CoreHandle>()) {
    (void)core->mark_drop_presented_if(drop.drop_id);
  }
  const auto* session = app.try_state<std::shared_ptr<capture::CaptureSession>>();
  std::optional<core::DropId> id = core::DropId::parse(drop.drop_id);
  if (session != nullptr && *session && id) {
    (void)(*session)->store->finish_external_registration_for_drop(drop.primary_capture_id, *id);
  }
}

// The show of a Drop, as one attempt of the coordinator held across the show; answers
// whether the HUD is on screen.
bool show_drop(ws::AppHandle& app, const PresentedDrop& drop) {
  capture::PresentationCoordinator& coordinator = capture::PresentationCoordinator::shared();
  std::unique_lock lock = coordinator.lock_presentations();
  std::optional<capture::PresentationAttempt> attempt =
      coordinator.begin_attempt(drop.primary_capture_id, drop.drop_id);
  // That presentation already ended: neither shown nor degraded again.
  if (!attempt) return false;
  const bool shown = show_platform(app);
  if (shown) {
    // Recorded while the presentation lock is still held, so the show and its outcome form one
    // step for others taking that lock.
    coordinator.remember_terminal(
        attempt->key, {capture::CoordinatedPresentationState::Kind::Presented, attempt->attempt});
    return true;
  }
  // The lock is released before the failure is handed to a task. The task carries its own copy of
  // the drop and the attempt number, since this function returns without waiting for it.
  lock.unlock();
  app.spawn([&app, drop, number = attempt->attempt] {
    degrade_after_failed_drop_show(app, drop, number);
  });
  return false;
}

// Sleeps for the length of the exit motion, so it belongs in a spawned task, not on the main
// thread. Focus is returned in the same posted job, after the panel has been ordered out.
void hide_after_exit_motion(ws::AppHandle& app) {
  timings_of(app).sleep(timings_of(app).exit_motion);
  if (!app.run_on_main_thread([&app] {
        hide_on_main_thread(app);
        shell::lifecycle::return_focus_after_hud_hide(app);
      })) {
    warn("could not reach the main thread to hide: the main thread accepts no more work");
  }
}

}  // namespace

// An active Drop wins over an active Browse when a snapshot holds both.
HudMode mode_of(const core::AppSnapshot& snapshot) {
  if (snapshot.active_drop) return HudMode::Drop;
  if (snapshot.active_browse) return HudMode::Browse;
  return HudMode::None;
}

// Gives nullopt without a Drop and also for a Drop that has no primary capture id. In the second
// case mode_of still says Drop, and drive waits for a later snapshot before showing.
std::optional<PresentedDrop> presented_drop_of(const core::AppSnapshot& snapshot) {
  if (!snapshot.active_drop) return std::nullopt;
  std::optional<std::string> primary = core::ActiveDrop::primary_capture_id(*snapshot.active_drop);
  if (!primary) return std::nullopt;
  return PresentedDrop{std::move(*primary), snapshot.active_drop->drop_id};
}

// Returns the drop to mark only when the mode or the drop differs from last time, so repeated
// snapshots of one Drop mark it once. Browse is remembered but gives nothing to mark, and going
// from Browse back to a Drop counts as a change.
std::optional<PresentedDrop> HudPresentationState::presented(bool browse_mode,
                                                             std::optional<PresentedDrop> drop) {
  visible = true;
  if (last && browse == browse_mode && *last == drop) return std::nullopt;
  browse = browse_mode;
  last = drop;
  if (browse_mode) return std::nullopt;
  return drop;
}

void drive(ws::AppHandle& app, std::shared_ptr<const core::SnapshotCell> snapshots,
           std::stop_token stop) {
  HudPresentationState state;
  core::SnapshotCell::Versioned current = snapshots->read();
  while (true) {
    const core::AppSnapshot& snapshot = *current.value;
    const HudMode mode = mode_of(snapshot);
    std::optional<PresentedDrop> drop = presented_drop_of(snapshot);
    std::optional<PresentedDrop> to_mark;
    // The HUD is already on screen, so a change of mode or drop needs no new show; the page stays
    // up and only the bookkeeping moves on.
    if (mode != HudMode::None && state.visible) {
      to_mark = state.presented(mode == HudMode::Browse, drop);
    } else if (mode == HudMode::None && state.visible) {
      // The driver goes on while the page plays its exit motion.
      app.spawn([&app] { hide_after_exit_motion(app); });
      // Cleared at once rather than after the motion, so a mode that returns meanwhile is treated
      // as a fresh show.
      state.visible = false;
      state.last.reset();
    } else if (mode != HudMode::None) {
      bool shown = false;
      bool attempted = true;
      if (mode == HudMode::Browse) {
        shown = show_platform(app);
        if (!shown) app.spawn([&app] { degrade_after_failed_show(app); });
      } else if (drop) {
        shown = show_drop(app, *drop);
      } else {
        // A Drop without a primary capture id is neither shown nor degraded.
        attempted = false;
      }
      if (attempted && shown) {
        to_mark = state.presented(mode == HudMode::Browse, drop);
      } else {
        // Staying not visible makes the next snapshot with a mode try the show again.
        state.visible = false;
        state.last.reset();
      }
    }
    if (to_mark) mark_presented(app, *to_mark);

    // Waits for a change relative to the version just handled. Any answer other than a new version
    // ends the driver.
    core::SnapshotCell::Change change = snapshots->wait_change(current.version, stop);
    auto* newer = std::get_if<core::SnapshotCell::Versioned>(&change);
    if (newer == nullptr) return;
    current = *newer;
  }
}

// Runs the show on the main thread and blocks the caller for the result. A failed show may already
// have ordered the panel in, so it is hidden before false is sent. The reply is shared with the
// posted job, and ending without an answer counts as not shown.
bool show_platform(ws::AppHandle& app) {
  auto [sender, receiver] = support::OneShot<bool>::make();
  auto reply = std::make_shared<support::OneShot<bool>::Sender>(std::move(sender));
  const bool posted = app.run_on_main_thread([&app, reply] {
    if (auto shown = show_on_main_thread(app); !shown) {
      warn("could not show the HUD window: " + shown.error());
      hide_on_main_thread(app);
      reply->send(false);
      return;
    }
    reply->send(true);
  });
  if (!posted) {
    warn("could not reach the main thread to show: the main thread accepts no more work");
    return false;
  }
  return receiver.wait().value_or(false);
}

HudResult show_on_main_thread(ws::AppHandle& app) {
  if (!app.has_window(kHudLabel)) {
    if (auto built = build_window(app); !built) return support::unexpected(built.error());
  }
  auto monitor = monitor_under_cursor(app);
  if (!monitor) return support::unexpected(monitor.error());
  // Placed before being ordered in, so the HUD appears at its final position. HUD_VISIBLE is still
  // false during a first show, and on_hud_moved ignores the move.
  if (auto placed = place_on(app, *monitor); !placed) return placed;
  auto panel = ns_window_ref(app, kHudLabel);
  if (!panel) return support::unexpected(panel.error());
  ws::AppKitPanels& panels = app.desktop().panels();
  panels.order_front_regardless(*panel);
  // Visibility and the show time are set before the panel takes key, so a key loss right
  // afterwards is judged as that of a HUD just shown.
  HUD_VISIBLE = true;
  HUD_SHOWN_AT.set(timings_of(app).now());
  panels.make_key(*panel);
  // Making the panel key does not cover the page's own keyboard focus, which is requested
  // separately. Failing here fails the show, though the panel is already in front.
  if (auto focused = app.focus_window(kHudLabel); !focused) {
    return support::unexpected("webview focus: " + focused.error());
  }
  const std::optional<ws::NativePanel> state = panels.panel(*panel);
  const std::optional<ws::NativeScreen> screen = panels.screen_of(*panel);
  const ws::PanelConfig config = state ? state->config : ws::PanelConfig{};
  log(fmt::format("shown: class={} NonactivatingPanel={} hidesOnDeactivate={} isKeyWindow={}",
                  config.class_name, (config.style_mask & (1u << 7)) != 0,
                  config.hides_on_deactivate, panels.is_key(*panel)));
  log(fmt::format("shown geometry: frame={} screen={} alpha={} isVisible={}",
                  frame_text(state ? state->frame : Rect{}),
                  frame_text(screen ? screen->frame : Rect{}), state ? state->alpha : 0.0,
                  state && state->visible));
  if (auto url = app.window_url(kHudLabel)) {
    log("shown document url: " + *url);
  } else {
    warn("shown document url unavailable: " + url.error());
  }
  return {};
}

void hide_on_main_thread(ws::AppHandle& app) {
  if (!app.has_window(kHudLabel)) return;
  auto panel = ns_window_ref(app, kHudLabel);
  if (!panel) {
    warn("could not hide the HUD window: " + panel.error());
    return;
  }
  // Cleared before ordering out, so the callbacks already see a hidden HUD when the panel gives up
  // key.
  HUD_VISIBLE = false;
  HUD_USER_MOVED = false;
  // Ends any running drag probe.
  ++NATIVE_DRAG_PROBE_TOKEN;
  NATIVE_DRAG_PROBE_ACTIVE = false;
  NATIVE_DRAG_STATE = 0;
  NATIVE_DRAG_OBSERVED = false;
  // Ordering out resigns key; hiding must never read as the user leaving.
  SUPPRESS_RESIGN_CANCEL = true;
  app.desktop().panels().order_out(*panel);
  SUPPRESS_RESIGN_CANCEL = false;
  // With no centre, later display changes have no placement to compare, and with no show time
  // there is no grace to measure.
  PLACEMENT_CENTRE.set(std::nullopt);
  HUD_SHOWN_AT.set(std::nullopt);
  if (std::getenv("TARNWICK_HUD_A11Y_PRODUCT_TRIAL") != nullptr) {
    const std::optional<ws::NativePanel> state = app.desktop().panels().panel(*panel);
    log(fmt::format("product a11y trial HUD hidden: isVisible={}", state && state->visible));
  }
}

}  // namespace tarnwick::windows::hud_window
