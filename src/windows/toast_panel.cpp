/*
 * Builds, places, resizes and hides the single panel that carries the toast page. A show builds on
 * first use, looks the panel up through TOAST_PANEL, picks a work area, sets the frame and orders
 * the panel in. A height report goes through the same lookup and work area but changes only the
 * frame. Rectangles have their origin at the bottom left, so a top edge is y plus height.
 */
#include "src/windows/toast_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "src/shell/panel_window.hpp"
#include "src/windows/floating_panel.hpp"
#include "src/windows/hud_state.hpp"
#include "src/windows/toast_log.hpp"

namespace tarnwick::windows::toast_window {
namespace {

namespace ws = platform::window_shell;

// The width only serves the build, since a show stretches the panel across the work area. The
// height lasts until the page reports its own.
constexpr double kToastWidth = 640;
constexpr double kToastHeight = 160;
constexpr double kToastResizeThreshold = 0.5;

// Success, UpdateAvailable and Refusal leave the key window as it is.
bool takes_focus(core::ToastOutcome outcome) {
  return outcome == core::ToastOutcome::Failure || outcome == core::ToastOutcome::ActionRequired;
}

std::string class_name_of(const ws::PanelConfig& config) {
  return shell::panel_window::window_class_name(
      shell::panel_window::NativeWindow{std::string(kToastLabel), config.class_name});
}

}  // namespace

std::string_view outcome_title(core::ToastOutcome outcome) {
  switch (outcome) {
    case core::ToastOutcome::Success:
      return "Success";
    case core::ToastOutcome::Failure:
      return "Failure";
    case core::ToastOutcome::UpdateAvailable:
      return "UpdateAvailable";
    case core::ToastOutcome::Refusal:
      return "Refusal";
    case core::ToastOutcome::ActionRequired:
      return "ActionRequired";
  }
  // Reached only by a value outside the enumerators above.
  return "Unknown";
}

ToastResult build_window(ws::AppHandle& app) {
  ws::WindowConfig config;
  config.label = std::string(kToastLabel);
  config.page = "toast.html";
  config.title = "Tarnwick toast";
  config.inner_width = kToastWidth;
  config.inner_height = kToastHeight;
  // The shell window itself is never shown: its content lives in the panel.
  config.visible = false;
  // Nothing exists yet if this fails, so there is nothing to destroy. The later failures go
  // through destroy_half_built.
  if (auto built = app.build_window(config); !built) {
    return support::unexpected("could not build the toast web-view window: " + built.error());
  }
  auto destroy_half_built = [&app](std::string error) -> ToastResult {
    // Posted, not called directly, because this path is also taken off the main thread. A show
    // builds only while no window has this label, so removing the window lets the next show build
    // again.
    if (!app.run_on_main_thread([&app] { (void)app.destroy_window(kToastLabel); })) {
      warn(
          "could not destroy the half-built toast window: the main thread accepts no more work. "
          "Later toasts may reuse it without the panel configuration.");
    }
    return support::unexpected(std::move(error));
  };
  if (!app.is_main_thread()) return destroy_half_built("the panel must be built on the main thread");
  auto shell_window = shell::panel_window::ns_window(app, kToastLabel);
  if (!shell_window) return destroy_half_built(shell_window.error());

  const ws::PanelConfig panel =
      floating_panel(std::string(kToastPanelClass), Rect{0, 0, kToastWidth, kToastHeight},
                     config.title, shell_window->label);
  const ToastPanelRef ref = app.desktop().panels().create(panel);
  log(fmt::format("built: class={} NonactivatingPanel={} hidesOnDeactivate={}",
                  class_name_of(panel), (panel.style_mask & kNonactivatingPanelMask) != 0,
                  panel.hides_on_deactivate));
  // From here on ns_window_ref succeeds; a failure above leaves the number at 0.
  TOAST_PANEL = ref;
  // Outside macOS the page is reached in a browser tab: say where.
  if (auto url = app.window_url(kToastLabel)) {
    log("document url: " + *url);
  } else {
    // Only a warning: the panel is complete without the address, so the build still succeeds.
    warn("document url unavailable: " + url.error());
  }
  return {};
}

support::Result<ToastPanelRef, std::string> ns_window_ref(ws::AppHandle&, std::string_view label) {
  if (label != kToastLabel) {
    return support::unexpected(fmt::format("ns_window_ref: {} is not the toast window", label));
  }
  const ToastPanelRef panel = TOAST_PANEL.load();
  if (panel == 0) return support::unexpected(std::string("the toast panel has not been built"));
  return panel;
}

support::Result<Rect, std::string> toast_work_area(ws::AppHandle& app, ToastPanelRef panel) {
  ws::AppKitPanels& panels = app.desktop().panels();
  // While the HUD is up the toast belongs on the display the user is working on there.
  if (hud_window::HUD_VISIBLE) {
    // A HUD without a panel number, or one that is on no screen, falls through to the toast's own
    // screen.
    if (const std::int64_t hud = hud_window::HUD_PANEL.load(); hud != 0) {
      if (std::optional<ws::NativeScreen> screen = panels.screen_of(hud)) {
        return screen->visible_frame;
      }
    }
  }
  if (std::optional<ws::NativeScreen> screen = panels.screen_of(panel)) {
    return screen->visible_frame;
  }
  std::vector<ws::NativeScreen> screens = panels.screens();
  if (screens.empty()) {
    return support::unexpected(std::string("no NSScreen available to place the toast on"));
  }
  return screens.front().visible_frame;
}

ToastResult show_on_main_thread(ws::AppHandle& app, core::ToastOutcome outcome) {
  if (!app.has_window(kToastLabel)) {
    if (auto built = build_window(app); !built) return built;
  }
  auto panel = ns_window_ref(app, kToastLabel);
  if (!panel) return support::unexpected(panel.error());
  // build_window makes this check too, but it is skipped when the window already exists.
  if (!app.is_main_thread()) {
    return support::unexpected(std::string("the toast placement ran off the main thread"));
  }
  // Worked out anew at each show, so a kept panel follows the HUD or a changed screen layout.
  auto work = toast_work_area(app, *panel);
  if (!work) return support::unexpected(work.error());

  ws::AppKitPanels& panels = app.desktop().panels();
  const std::optional<ws::NativePanel> before = panels.panel(*panel);
  // A panel the page has resized keeps that height at the next show, cut to the work height if
  // that is smaller. With a work area 875 high from y 0, a height of 160 gives y = 875 - 160 =
  // 715.
  const double current = before ? before->frame.height : kToastHeight;
  // fmin ignores a NaN operand.
  const double height = std::fmin(current, work->height);
  // Across the whole work area, top edge on its top edge; the page centres the toast.
  panels.set_frame(*panel, Rect{work->x, work->y + work->height - height, work->width, height});
  // The frame is set first, so the panel comes in at its final place.
  panels.order_front_regardless(*panel);
  if (takes_focus(outcome)) {
    panels.make_key(*panel);
    log("modal toast: makeKeyWindow only — the application was deliberately NOT activated");
  } else {
    log("success or refusal toast: no focus acquisition at all");
  }
  // Read back after the changes so that the line reports the panel's actual state, not the
  // requested one.
  const std::optional<ws::NativePanel> shown = panels.panel(*panel);
  const ws::PanelConfig config = shown ? shown->config : ws::PanelConfig{};
  log(fmt::format("shown: class={} NonactivatingPanel={} isKeyWindow={} outcome={}",
                  class_name_of(config), (config.style_mask & kNonactivatingPanelMask) != 0,
                  panels.is_key(*panel), outcome_title(outcome)));
  return {};
}

void hide_on_main_thread(ws::AppHandle& app) {
  if (!app.has_window(kToastLabel)) return;
  auto panel = ns_window_ref(app, kToastLabel);
  if (!panel) {
    warn("could not hide the toast window: " + panel.error());
    return;
  }
  // The window and TOAST_PANEL stay, so the next show skips the build.
  app.desktop().panels().order_out(*panel);
}

ToastResult apply_content_height(ws::AppHandle& app, double height) {
  // A report without a toast window is no error; there is nothing to resize.
  if (!app.has_window(kToastLabel)) return {};
  auto panel = ns_window_ref(app, kToastLabel);
  if (!panel) return support::unexpected(panel.error());
  if (!app.is_main_thread()) {
    return support::unexpected(std::string("the toast resize ran off the main thread"));
  }
  auto work = toast_work_area(app, *panel);
  if (!work) return support::unexpected(work.error());
  const double limit = work->height;
  // The work height wins over the minimum. With a limit of 900, a report of 10 gives 24 and one of
  // 2000 gives 900; with a limit of 10 the floor drops to 10 as well. The outer 0 keeps a negative
  // limit from giving a negative height.
  const double wanted =
      std::max(std::max(std::min(height, limit), std::min(limit, kMinimumToastHeight)), 0.0);
  ws::AppKitPanels& panels = app.desktop().panels();
  const std::optional<ws::NativePanel> state = panels.panel(*panel);
  if (!state) return {};
  // The new y is the old top edge less the new height: from y 715 and height 160, the top is 875,
  // so a height of 61 gives y 814.
  const Rect old = state->frame;
  // The comparison is strict: from 96, a report of 96.4 is dropped and 96.5 is applied.
  if (std::abs(old.height - wanted) < kToastResizeThreshold) return {};
  // The top edge stays where it was.
  panels.set_frame(*panel, Rect{old.x, old.y + old.height - wanted, old.width, wanted});
  return {};
}

}  // namespace tarnwick::windows::toast_window
