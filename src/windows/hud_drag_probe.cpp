/*
 * Follows a held mouse button from a spawned task and turns its release into an outcome that is
 * settled on the main thread. The web-view hook writes what the drag did into shared atomics, and
 * the polling task reads them after the button comes up. A token identifies each probe and is
 * compared again after every wait or thread change, so a superseded probe has no effect. The
 * header drag and the announcement act on the panel directly and do not use that state.
 */
#include "src/windows/hud_drag_probe.hpp"

#include <fmt/format.h>

#include "core/actor/loop/core_handle.hpp"
#include "src/windows/hud_key_loss.hpp"
#include "src/windows/hud_log.hpp"

namespace tarnwick::windows::hud_window {
namespace {

namespace ws = platform::window_shell;

constexpr int kLeftMouseDown = 1;
constexpr int kLeftMouseDragged = 6;
constexpr int kAnnouncementPriority = 90;
constexpr std::uint8_t kOverHud = 1;
constexpr std::uint8_t kDroppedOnHud = 2;

// The flag alone is not enough: it may have been set by a newer probe, in which case the token
// differs and the older one must stop.
bool probe_current(std::uint64_t token) {
  return NATIVE_DRAG_PROBE_ACTIVE && NATIVE_DRAG_PROBE_TOKEN == token;
}

// Without a core, a snapshot or an active Drop the answer is false, so a drop on the HUD then
// leads to cancelling.
bool drop_is_editable(ws::AppHandle& app) {
  const core::CoreHandle* handle = app.try_state<core::CoreHandle>();
  if (handle == nullptr) return false;
  std::optional<core::AppSnapshot> snapshot = handle->snapshot();
  if (!snapshot || !snapshot->active_drop) return false;
  const core::DropStage stage = snapshot->active_drop->stage;
  return stage == core::DropStage::Captured || stage == core::DropStage::Retargeting;
}

void settle(ws::AppHandle& app, std::uint64_t token, bool in_grace, NativeDragProbeOutcome outcome,
            bool editable) {
  // Time passes between posting and running, so the token and visibility are checked again. The
  // active flag is not, because the probe cleared it before posting.
  if (NATIVE_DRAG_PROBE_TOKEN != token || !HUD_VISIBLE) return;
  const bool finder = finder_owns_interaction(app);
  constexpr std::string_view kFinderKeeps =
      "native drag probe: Finder is still frontmost; keeping the HUD as a drop target";
  switch (outcome) {
    case NativeDragProbeOutcome::DroppedOnHud:
      // A drop on the HUD takes key back only if the Drop can still be changed; Finder being
      // frontmost does not matter in this case.
      if (editable) {
        reassert_hud_key(app);
      } else {
        cancel_after_key_loss(app);
      }
      return;
    case NativeDragProbeOutcome::ReleasedElsewhere:
      if (finder) {
        log(kFinderKeeps);
      } else if (in_grace) {
        // `in_grace` was fixed when key was lost, so a drag that began inside the grace still
        // counts as such even if the button is released much later.
        reassert_hud_key(app);
      } else {
        cancel_after_key_loss(app);
      }
      return;
    case NativeDragProbeOutcome::TimedOut:
      if (finder) {
        log(kFinderKeeps);
      } else {
        cancel_after_key_loss(app);
      }
      return;
  }
}

}  // namespace

std::string_view native_drag_probe_outcome_name(NativeDragProbeOutcome outcome) {
  switch (outcome) {
    case NativeDragProbeOutcome::DroppedOnHud:
      return "DroppedOnHud";
    case NativeDragProbeOutcome::ReleasedElsewhere:
      return "ReleasedElsewhere";
    case NativeDragProbeOutcome::TimedOut:
      return "TimedOut";
  }
  return "TimedOut";
}

void probe_native_drag(ws::AppHandle& app, std::uint64_t token, bool in_grace) {
  const HudTimings timings = timings_of(app);
  const MonotonicInstant started = timings.now();
  bool timed_out = false;
  while (probe_current(token) && HUD_VISIBLE && app.desktop().panels().left_mouse_down()) {
    // The time limit applies only until a drag event reaches the HUD. After that the loop waits
    // for the release however long it takes.
    if (!NATIVE_DRAG_OBSERVED && timings.now() - started >= timings.drag_give_up) {
      timed_out = true;
      break;
    }
    timings.sleep(timings.drag_poll);
  }
  // A drop event may still be on its way after the button came up.
  if (!timed_out) timings.sleep(timings.drag_settle);

  // The sleep above may have let another probe take over, and its state must not be cleared below.
  if (!probe_current(token)) return;
  std::optional<NativeDragProbeOutcome> outcome;
  if (HUD_VISIBLE) {
    if (timed_out) {
      outcome = NativeDragProbeOutcome::TimedOut;
    } else {
      // Only a drop event counts as a drop. If the button comes up while the state is still
      // kOverHud, the outcome is ReleasedElsewhere.
      outcome = NATIVE_DRAG_STATE == kDroppedOnHud ? NativeDragProbeOutcome::DroppedOnHud
                                                   : NativeDragProbeOutcome::ReleasedElsewhere;
    }
  }
  if (!outcome) return;
  NATIVE_DRAG_PROBE_ACTIVE = false;
  NATIVE_DRAG_STATE = 0;
  NATIVE_DRAG_OBSERVED = false;
  // Once the active flag is cleared, another loss of key may start a new probe; its higher token
  // makes this one give up its result.
  if (NATIVE_DRAG_PROBE_TOKEN != token || !HUD_VISIBLE) return;

  // The core is asked only after a drop on the HUD, and here on the task, not on the main thread.
  const bool editable = *outcome == NativeDragProbeOutcome::DroppedOnHud && drop_is_editable(app);
  log(fmt::format("native drag probe settled: outcome={} editable_drop={}",
                  native_drag_probe_outcome_name(*outcome), editable));
  const NativeDragProbeOutcome settled = *outcome;
  if (!app.run_on_main_thread([&app, token, in_grace, settled, editable] {
        settle(app, token, in_grace, settled, editable);
      })) {
    warn(
        "could not finish the native drag key-loss probe on the main thread: the main thread "
        "accepts no more work");
  }
}

void handle_webview_event(const ws::WebviewEvent& event) {
  // Drag events over other windows, or while no probe is running, are ignored.
  if (event.label != kHudLabel || !NATIVE_DRAG_PROBE_ACTIVE) return;
  std::uint8_t state = 0;
  switch (event.drag.kind) {
    case ws::DragDropEvent::Kind::Enter:
      log("native drag probe: entered the HUD");
      state = kOverHud;
      break;
    case ws::DragDropEvent::Kind::Over:
      state = kOverHud;
      break;
    case ws::DragDropEvent::Kind::Drop:
      log("native drag probe: dropped on the HUD");
      state = kDroppedOnHud;
      break;
    case ws::DragDropEvent::Kind::Leave:
      state = 0;
      break;
  }
  // Any drag event sets this, even Leave, and so lifts the probe's time limit.
  NATIVE_DRAG_OBSERVED = true;
  // A failed exchange reloads `current`, so a drop stored in the meantime ends the loop. After
  // Drop, a late Over or Leave therefore leaves the state at 2.
  std::uint8_t current = NATIVE_DRAG_STATE.load();
  // Once dropped, the probe's answer is fixed.
  while (current != kDroppedOnHud && !NATIVE_DRAG_STATE.compare_exchange_weak(current, state)) {
  }
}

HudResult begin_panel_drag(ws::AppHandle& app) {
  if (!app.is_main_thread()) {
    return support::unexpected(std::string("the HUD header drag ran off the main thread"));
  }
  const PanelRef panel = HUD_PANEL.load();
  if (panel == 0) return support::unexpected(std::string("the HUD panel has not been built"));
  ws::AppKitPanels& panels = app.desktop().panels();
  // With the button already up or the HUD hidden there is nothing to drag, which counts as
  // success.
  if (!panels.left_mouse_down() || !HUD_VISIBLE) return {};
  std::optional<ws::NativeEvent> current = panels.current_event();
  if (!current) {
    return support::unexpected(std::string("AppKit had no current event to start the drag from"));
  }
  // The real event is used only if it is a left press or drag that belongs to this panel;
  // otherwise a press is made up below.
  if ((current->type == kLeftMouseDown || current->type == kLeftMouseDragged) &&
      current->window_number == panel) {
    panels.perform_window_drag(panel, *current);
    return {};
  }
  if (panels.refuse_stand_in_event()) {
    return support::unexpected(std::string("AppKit refused to build a stand-in mouse-down"));
  }
  // A stand-in mouse-down at the pointer, in the panel's coordinates.
  const Point pointer = panels.mouse_location();
  const Rect frame = panels.panel(panel) ? panels.panel(panel)->frame : Rect{};
  ws::NativeEvent stand_in;
  stand_in.type = kLeftMouseDown;
  stand_in.window_number = panel;
  // Screen coordinates become panel coordinates by subtracting the frame's origin: a pointer at
  // (500, 400) over a panel at (300, 250) gives (200, 150).
  stand_in.location = Point{pointer.x - frame.x, pointer.y - frame.y};
  stand_in.modifier_flags = current->modifier_flags;
  stand_in.timestamp = current->timestamp;
  stand_in.event_number = 1;
  stand_in.click_count = 1;
  stand_in.pressure = 1.0;
  panels.perform_window_drag(panel, stand_in);
  return {};
}

HudResult post_accessibility_announcement(ws::AppHandle& app, std::string_view label,
                                          const std::string& text) {
  auto panel = ns_window_ref(app, label);
  if (!panel) return support::unexpected(panel.error());
  app.desktop().panels().announce(*panel, text, kAnnouncementPriority);
  return {};
}

}  // namespace tarnwick::windows::hud_window
