/*
 * Decides what it means when the HUD stops being the key window. The decision is deferred through
 * a task, gathers its facts on the main thread, and passes them to a rule without side effects
 * that picks one action: ignore, probe a drag, take key back, or cancel. Taking key back is
 * verified in a later main-thread step, and a failure there ends in cancelling. Cancelling reads
 * the core's current session on a task, so it closes what is open at that moment.
 */
#include "src/windows/hud_key_loss.hpp"

#include <fmt/format.h>

#include "core/actor/loop/core_handle.hpp"
#include "src/windows/hud_drag_probe.hpp"
#include "src/windows/hud_log.hpp"

namespace tarnwick::windows::hud_window {
namespace {

namespace ws = platform::window_shell;

constexpr std::string_view kFinder = "com.apple.finder";

bool is_finder(const std::optional<platform::RunningApplication>& application) {
  return application && application->bundle_identifier == kFinder;
}

}  // namespace

std::string_view key_loss_action_name(KeyLossAction action) {
  switch (action) {
    case KeyLossAction::Ignore:
      return "Ignore";
    case KeyLossAction::ProbeNativeDrag:
      return "ProbeNativeDrag";
    case KeyLossAction::Reassert:
      return "Reassert";
    case KeyLossAction::Cancel:
      return "Cancel";
  }
  return "Ignore";
}

KeyLossAction key_loss_action(const KeyLossFacts& facts) {
  // These facts outrank the rest: if any one of them holds, neither the button nor the grace is
  // looked at.
  if (facts.suppressed || facts.app_owns_key || !facts.visible || facts.finder_owns_interaction) {
    return KeyLossAction::Ignore;
  }
  // The button is tested before the grace, so a loss inside the grace with the button held starts
  // a probe and does not take key back at once.
  if (facts.left_mouse_down) return KeyLossAction::ProbeNativeDrag;
  if (facts.in_grace) return KeyLossAction::Reassert;
  return KeyLossAction::Cancel;
}

void defer_resign_decision(ws::AppHandle& app) {
  // The detour through a task makes the decision a separate piece of main-thread work, so the
  // caller can finish before the key window is examined.
  app.spawn([&app] {
    if (!app.run_on_main_thread([&app] { decide_key_loss(app); })) {
      warn(
          "could not re-ask the key-loss question on the main thread: the main thread accepts no "
          "more work");
    }
  });
}

void decide_key_loss(ws::AppHandle& app) {
  const HudTimings timings = timings_of(app);
  KeyLossFacts facts;
  // Without a recorded show time the elapsed value stays empty, and the log line prints it as n/a.
  if (std::optional<MonotonicInstant> shown_at = HUD_SHOWN_AT.get()) {
    facts.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(timings.now() - *shown_at);
    // The limit is inclusive and the elapsed time is cut to whole milliseconds: with a grace of
    // 500 ms, 500.9 ms counts as 500 and is still inside.
    facts.in_grace = *facts.elapsed <= timings.show_grace;
  }
  facts.suppressed = SUPPRESS_RESIGN_CANCEL;
  facts.visible = HUD_VISIBLE;
  facts.app_owns_key = app_owns_the_key_window(app);
  facts.left_mouse_down = app.desktop().panels().left_mouse_down();
  facts.finder_owns_interaction = finder_owns_interaction(app);
  const KeyLossAction action = key_loss_action(facts);
  log(fmt::format(
      "key-loss decision: shown_at={} elapsed_ms={} suppressed={} visible={} app_owns_key={} "
      "in_grace={} left_mouse_down={} finder_owns_interaction={} action={} frontmost={}",
      facts.elapsed.has_value(),
      facts.elapsed ? std::to_string(facts.elapsed->count()) : std::string("n/a"), facts.suppressed,
      facts.visible, facts.app_owns_key, facts.in_grace, facts.left_mouse_down,
      facts.finder_owns_interaction, key_loss_action_name(action),
      frontmost_application_identity(app)));
  switch (action) {
    case KeyLossAction::Ignore:
      return;
    case KeyLossAction::ProbeNativeDrag: {
      // While a probe runs, further resigns change nothing.
      if (NATIVE_DRAG_PROBE_ACTIVE.exchange(true)) return;
      // Cleared before the task starts, so an earlier drag's events cannot decide this probe.
      NATIVE_DRAG_STATE = 0;
      NATIVE_DRAG_OBSERVED = false;
      // Raising the token invalidates settlements of earlier probes that are still waiting for the
      // main thread.
      const std::uint64_t token = ++NATIVE_DRAG_PROBE_TOKEN;
      const bool in_grace = facts.in_grace;
      // The grace flag is passed along because the drag can outlast the grace.
      app.spawn([&app, token, in_grace] { probe_native_drag(app, token, in_grace); });
      return;
    }
    case KeyLossAction::Reassert:
      reassert_hud_key(app);
      return;
    case KeyLossAction::Cancel:
      cancel_after_key_loss(app);
      return;
  }
}

void reassert_hud_key(ws::AppHandle& app) {
  log(fmt::format(
      "the HUD lost key inside the show grace (frontmost now: {}): re-asserting key instead of "
      "cancelling",
      frontmost_application_identity(app)));
  // If key cannot even be requested there is nothing to verify, so the session is cancelled at
  // once.
  if (auto reasserted = try_reassert_hud_key(app); !reasserted) {
    warn("could not re-assert key after the show-grace resign: " + reasserted.error());
    cancel_after_key_loss(app);
    return;
  }
  // A successful request does not prove that the panel keeps key, so the result is checked in a
  // separate main-thread step.
  app.spawn([&app] {
    if (!app.run_on_main_thread([&app] { verify_reasserted_key(app); })) {
      warn(
          "could not verify the re-asserted key on the main thread: the main thread accepts no "
          "more work");
    }
  });
}

void verify_reasserted_key(ws::AppHandle& app) {
  const PanelRef panel = HUD_PANEL.load();
  const bool panel_is_key = panel != 0 && app.desktop().panels().is_key(panel);
  // Key held by another window of the application is good enough, and a suppressed or hidden HUD
  // needs no action. Otherwise the session is cancelled and not re-asserted again, so the HUD does
  // not keep fighting another application for focus.
  if (panel_is_key || app_owns_the_key_window(app) || SUPPRESS_RESIGN_CANCEL || !HUD_VISIBLE) {
    log("the show-grace key re-assert held; the session stays");
    return;
  }
  cancel_after_key_loss(app);
}

void cancel_after_key_loss(ws::AppHandle& app) {
  const core::CoreHandle* handle = app.try_state<core::CoreHandle>();
  // Without the core no session can be closed, so the HUD is left as it is.
  if (handle == nullptr) {
    warn("the HUD lost key focus but the core is not reachable; the session is left in place");
    return;
  }
  log(fmt::format(
      "the HUD lost key focus to another application (frontmost now: {}): closing whatever "
      "session it is presenting",
      frontmost_application_identity(app)));
  const HudTimings timings = timings_of(app);
  // The core handle and timings are captured by value, so the task uses nothing from this call
  // after it returns.
  app.spawn([core = *handle, timings] {
    std::optional<core::AppSnapshot> snapshot = core.snapshot();
    if (!snapshot) {
      warn("could not read back which HUD to close after losing key focus");
      return;
    }
    // The session may have ended between the key loss and this read, which is a normal outcome and
    // is logged without a warning.
    if (!snapshot->active_drop && !snapshot->active_browse) {
      log("the HUD's session had already ended by the time the key loss was acted on");
      return;
    }
    const std::string at = timings.wall_now();
    // The id from the snapshot goes with the request, which ties the cancellation to that Drop and
    // not to one that replaced it since.
    if (snapshot->active_drop && !core.cancel_drop_if(snapshot->active_drop->drop_id, at)) {
      warn("could not reach the core to close the drop after losing key focus");
    }
    // Tested separately from the Drop, so a browse list is closed even if cancelling the Drop
    // failed.
    if (snapshot->active_browse && !core.cancel_browse()) {
      warn("could not reach the core to close the browse HUD after losing key focus");
    }
  });
}

HudResult try_reassert_hud_key(ws::AppHandle& app) {
  if (!app.has_window(kHudLabel)) return support::unexpected(std::string("the HUD window is gone"));
  auto panel = ns_window_ref(app, kHudLabel);
  if (!panel) return support::unexpected(panel.error());
  // The panel becomes key before the web view gets focus, because keystrokes reach the page only
  // through a key window.
  app.desktop().panels().make_key(*panel);
  if (auto focused = app.focus_window(kHudLabel); !focused) {
    return support::unexpected("webview focus: " + focused.error());
  }
  return {};
}

bool take_key_for_visible_hud(ws::AppHandle& app) {
  // A hidden HUD must not receive key, and false tells the caller that it was not taken.
  if (!HUD_VISIBLE) return false;
  if (auto taken = try_reassert_hud_key(app); !taken) {
    warn("could not give the HUD key after the last window closed: " + taken.error());
    return false;
  }
  return true;
}

bool app_owns_the_key_window(ws::AppHandle& app) {
  // Off the main thread the answer is false, so the loss is not ignored on this ground and may
  // still lead to cancelling.
  if (!app.is_main_thread()) {
    warn("the key-loss decision ran off the main thread; assuming an external activation");
    return false;
  }
  // Any key window of the application counts, the HUD's own panel included.
  return app.desktop().panels().key_window().has_value();
}

bool finder_owns_interaction(ws::AppHandle& app) {
  // One of three signs is enough: Finder is frontmost, owns the menu bar, or is listed as active.
  // The list is walked only when the first two say no.
  if (is_finder(app.desktop().applications().frontmost())) return true;
  if (is_finder(app.desktop().menu_bar_owner())) return true;
  for (const auto& application : app.desktop().applications().list()) {
    if (application.active && is_finder(application)) return true;
  }
  return false;
}

std::string frontmost_application_identity(ws::AppHandle& app) {
  std::optional<platform::RunningApplication> frontmost = app.desktop().applications().frontmost();
  // A missing application or name is replaced by a placeholder, so the log lines can be written in
  // either case.
  if (!frontmost) return "unknown";
  return fmt::format("{}, pid {}", frontmost->localized_name.value_or("?"), frontmost->pid);
}

}  // namespace tarnwick::windows::hud_window
