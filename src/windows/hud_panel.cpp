/*
 * Builds the HUD's hidden shell window and its native panel, then computes the panel's frame for
 * each show, page height report and lost display. Frames go through apply_hud_frame, whose flag
 * and remembered origin let on_hud_moved tell the program's own moves from the user's. A user move
 * is remembered in HUD_USER_MOVED and keeps later height reports from centring the panel again,
 * until a new placement clears it. The height and root em stored by a report also feed later
 * placements. A zero HUD_PANEL means there is no panel, which ns_window_ref turns into an error.
 */
#include "src/windows/hud_panel.hpp"

#include <fmt/format.h>

#include <cmath>

#include "src/shell/panel_window.hpp"
#include "src/windows/floating_panel.hpp"
#include "src/windows/hud_geometry.hpp"
#include "src/windows/hud_key_loss.hpp"
#include "src/windows/hud_log.hpp"

namespace tarnwick::windows::hud_window {
namespace {

namespace ws = platform::window_shell;

// Largest drift, on each axis, still taken for the program's own placement. With a last applied
// origin of (100, 200), a report of (101, 200) is ignored and (102, 200) counts as a user move.
constexpr double kOwnMoveTolerance = 1.5;
constexpr double kHiddenResizeThreshold = 0.5;

// Guards the divisions by a scale factor. Zero, negative and infinite values fail, and so does
// NaN, because NaN > 0 is false.
bool usable_scale(double scale) { return scale > 0 && std::isfinite(scale); }

// Converts pixels to logical units by dividing origin and size alike: 2880x1800 at scale 2 becomes
// 1440x900. The caller checks the scale with usable_scale first.
Rect logical(const Rect& pixels, double scale) {
  return Rect{pixels.x / scale, pixels.y / scale, pixels.width / scale, pixels.height / scale};
}

Point centre_of(const Rect& rect) { return Point{rect.x + rect.width / 2, rect.y + rect.height / 2}; }

// The callbacks hold app by reference, so it must outlive the observers. Screen changes concern no
// single window and are observed without a panel; the other two notifications are limited to this
// panel.
void register_observer(ws::AppHandle& app, PanelRef panel) {
  ws::AppKitPanels& panels = app.desktop().panels();
  panels.observe(ws::kScreenParametersChanged, std::nullopt,
                 [&app] { on_screen_parameters_changed(app); });
  panels.observe(ws::kWindowDidResignKey, panel, [&app] { on_hud_resigned_key(app); });
  panels.observe(ws::kWindowDidMove, panel, [&app] { on_hud_moved(app); });
}

}  // namespace

void setup(ws::AppHandle& app) {
  auto built = build_window(app);
  if (!built) {
    warn(fmt::format(
        "could not build the resident HUD window: {}. Drop mode will degrade to the path-copy "
        "toast.",
        built.error()));
  }
}

support::Result<std::string, std::string> build_window(ws::AppHandle& app) {
  ws::WindowConfig config;
  config.label = std::string(kHudLabel);
  config.page = "hud.html";
  config.title = "Tarnwick HUD";
  config.inner_width = 640;
  config.inner_height = 320;
  // The shell window itself is never shown: its content lives in the panel.
  config.visible = false;
  // When this first step fails there is nothing to destroy, so the error is returned directly.
  // Failures further down go through destroy_half_built instead.
  if (auto built = app.build_window(config); !built) {
    return support::unexpected("build_window: " + built.error());
  }
  // Undoes a partial build and passes the original error on. The destruction is posted rather than
  // run here because this path is also taken off the main thread. If posting fails, that is only
  // warned about, and the caller still gets the build error.
  auto destroy_half_built = [&app](std::string error) -> support::Result<std::string, std::string> {
    const bool posted = app.run_on_main_thread([&app] { (void)app.destroy_window(kHudLabel); });
    if (!posted) {
      warn(
          "could not destroy the half-built HUD window: the main thread accepts no more work. "
          "Later drops may reuse it without the panel configuration.");
    }
    return support::unexpected(std::move(error));
  };
  if (!app.is_main_thread()) return destroy_half_built("the panel must be built on the main thread");
  auto shell_window = shell::panel_window::ns_window(app, kHudLabel);
  if (!shell_window) return destroy_half_built(shell_window.error());

  // The starting size matches the shell window's 640 by 320; place_on computes the real frame
  // before the panel is shown.
  const ws::PanelConfig panel = floating_panel(std::string(kHudPanelClass), Rect{0, 0, 640, 320},
                                               config.title, shell_window->label);
  const PanelRef ref = app.desktop().panels().create(panel);
  log(fmt::format("built: class={} NonactivatingPanel={} hidesOnDeactivate={}",
                  shell::panel_window::window_class_name(
                      shell::panel_window::NativeWindow{shell_window->label, panel.class_name}),
                  (panel.style_mask & kNonactivatingPanelMask) != 0, panel.hides_on_deactivate));
  register_observer(app, ref);
  // Stored only once the panel exists and is observed. From here on ns_window_ref hands this panel
  // to the placement, show and hide code.
  HUD_PANEL = ref;
  // The address serves the log alone, so failing to read it does not fail the build.
  if (auto url = app.window_url(kHudLabel)) {
    log("document url: " + *url);
  } else {
    warn("document url unavailable: " + url.error());
  }
  return config.label;
}

support::Result<PanelRef, std::string> ns_window_ref(ws::AppHandle&, std::string_view label) {
  if (label != kHudLabel) {
    return support::unexpected(fmt::format("ns_window_ref: {} is not the HUD window", label));
  }
  const PanelRef panel = HUD_PANEL.load();
  if (panel == 0) return support::unexpected(std::string("the HUD panel has not been built"));
  return panel;
}

// Finds the display for the next show. Having no primary monitor is an error, while a pointer that
// lies on no monitor falls back to the primary.
support::Result<Monitor, std::string> monitor_under_cursor(ws::AppHandle& app) {
  std::optional<Monitor> primary = app.desktop().primary_monitor();
  if (!primary) return support::unexpected(std::string("no primary monitor"));
  Point pointer = app.desktop().cursor_position();
  // The pointer is scaled by the primary's factor before the lookup: (1600, 900) at scale 2
  // becomes (800, 450). With an unusable factor the position is used as it came.
  if (usable_scale(primary->scale_factor)) {
    pointer = Point{pointer.x / primary->scale_factor, pointer.y / primary->scale_factor};
  }
  if (auto under = app.desktop().monitor_at(pointer)) return *under;
  return *primary;
}

// Pairs a monitor with its AppKit screen by comparing work areas, after bringing the monitor's
// pixels to logical units. No match, or an unusable scale, gives nullopt, and place_on then takes
// the screen the panel is on.
std::optional<NativeScreen> ns_screen_matching_monitor(ws::AppHandle& app,
                                                       const Monitor& monitor) {
  if (!usable_scale(monitor.scale_factor)) return std::nullopt;
  const Rect work_area = logical(monitor.work_area, monitor.scale_factor);
  for (const auto& screen : app.desktop().panels().screens()) {
    if (matches_work_area(screen.visible_frame, work_area)) return screen;
  }
  return std::nullopt;
}

HudResult place_on(ws::AppHandle& app, const Monitor& monitor) {
  if (!usable_scale(monitor.scale_factor)) {
    return support::unexpected(
        fmt::format("monitor reported an unusable scale factor: {}", monitor.scale_factor));
  }
  const Rect work_area = logical(monitor.work_area, monitor.scale_factor);
  // A stored content height taller than the work area is cut to it: 1000 on a work area of 875
  // gives 875.
  const double height = min_of(content_height(), work_area.height);
  const double width = hud_width(stored_root_em(), work_area.width);
  auto panel = ns_window_ref(app, kHudLabel);
  if (!panel) return support::unexpected(panel.error());
  if (!app.is_main_thread()) return support::unexpected(std::string("place_on ran off the main thread"));
  ws::AppKitPanels& panels = app.desktop().panels();
  std::optional<NativeScreen> screen = ns_screen_matching_monitor(app, monitor);
  if (!screen) screen = panels.screen_of(*panel);
  if (!screen) return support::unexpected(std::string("no NSScreen available to place the HUD on"));

  // A new placement overrides an earlier drag, so height reports that follow centre the HUD again.
  // All checks that can fail come before this line, so a refused placement leaves the flag and the
  // frame alone.
  HUD_USER_MOVED = false;
  const Rect frame = centred_in(screen->visible_frame, width, height);
  apply_hud_frame(app, *panel, frame);
  log(fmt::format("placement: work_area={} scale={} -> logical x={} y={} {}x{}",
                  frame_text(monitor.work_area), monitor.scale_factor, work_area.x, work_area.y,
                  width, height));
  // Reads the frame back from the panel, so the log shows what was really applied next to what was
  // asked for.
  const Rect applied = panels.panel(*panel) ? panels.panel(*panel)->frame : Rect{};
  log(fmt::format("placement applied: frame={} expected {}x{}", frame_text(applied), frame.width,
                  frame.height));
  // Kept in the monitor's logical coordinates, not the AppKit screen's, because
  // on_screen_parameters_changed passes it to monitor_at to learn whether this display still
  // exists.
  PLACEMENT_CENTRE.set(centre_of(work_area));
  return {};
}

void apply_hud_frame(ws::AppHandle& app, PanelRef panel, const Rect& frame) {
  // The flag covers move notifications delivered while set_frame runs. The origin is recorded for
  // those that arrive after the flag is down again, which on_hud_moved recognises by position.
  APPLYING_HUD_FRAME = true;
  app.desktop().panels().set_frame(panel, frame);
  LAST_APPLIED_ORIGIN.set(Point{frame.x, frame.y});
  APPLYING_HUD_FRAME = false;
}

void on_hud_moved(ws::AppHandle& app) {
  if (APPLYING_HUD_FRAME || !HUD_VISIBLE) return;
  const PanelRef ref = HUD_PANEL.load();
  if (ref == 0) return;
  std::optional<ws::NativePanel> panel = app.desktop().panels().panel(ref);
  if (!panel) return;
  const Point origin{panel->frame.x, panel->frame.y};
  if (std::optional<Point> last = LAST_APPLIED_ORIGIN.get();
      last && std::abs(origin.x - last->x) < kOwnMoveTolerance &&
      std::abs(origin.y - last->y) < kOwnMoveTolerance) {
    return;
  }
  // exchange returns the previous value, so a drag that reports many moves is logged once, until
  // the flag is cleared.
  if (!HUD_USER_MOVED.exchange(true)) {
    log(fmt::format("the user moved the HUD: origin=({}, {})", origin.x, origin.y));
  }
}

HudResult apply_content_height(ws::AppHandle& app, double height, double root_em) {
  // A report that comes without a window has nothing to size and counts as success; its values are
  // not stored.
  if (!app.has_window(kHudLabel)) return {};
  if (!app.is_main_thread()) {
    return support::unexpected(std::string("the HUD height report ran off the main thread"));
  }
  ws::AppKitPanels& panels = app.desktop().panels();
  std::optional<NativeScreen> screen;
  // The panel's own screen sets the limits. Without a panel, or with one on no screen, the first
  // screen stands in, so the report can still be clamped and stored.
  if (auto panel = ns_window_ref(app, kHudLabel)) screen = panels.screen_of(*panel);
  if (!screen) {
    std::vector<NativeScreen> screens = panels.screens();
    if (screens.empty()) {
      return support::unexpected(std::string("no NSScreen available to size the HUD against"));
    }
    screen = screens.front();
  }
  const Rect& visible = screen->visible_frame;
  const double clamped = clamp_content_height(height, visible.height);
  // Stored before any frame is touched, so the next placement uses these values even when the code
  // below leaves the panel as it is.
  HUD_CONTENT_HEIGHT.set(clamped);
  HUD_ROOT_EM.set(root_em);
  const double width = hud_width(root_em, visible.width);

  if (HUD_VISIBLE) {
    auto panel = ns_window_ref(app, kHudLabel);
    if (!panel) return support::unexpected(panel.error());
    if (std::optional<NativeScreen> on = panels.screen_of(*panel)) {
      apply_content_frame(app, *panel, on->visible_frame, width, clamped);
      return {};
    }
    warn("the HUD reported a height while on no screen; applying the height only");
  }
  // The restore after an interactive capture applies the stored height.
  if (INTERACTIVE_CAPTURE_HUD_FRAME.get()) return {};
  auto panel = ns_window_ref(app, kHudLabel);
  if (!panel) return support::unexpected(panel.error());
  std::optional<ws::NativePanel> state = panels.panel(*panel);
  if (!state) return {};
  const Rect old = state->frame;
  // A hidden panel is resized only when its width or height differs by at least half a unit.
  // AppKit's y axis points up: y 100 and height 320 with a new height of 400 give y 20, and the
  // top remains at 420.
  if (std::abs(old.width - width) >= kHiddenResizeThreshold ||
      std::abs(old.height - clamped) >= kHiddenResizeThreshold) {
    // The top edge stays where it was.
    apply_hud_frame(app, *panel, Rect{old.x, old.y + old.height - clamped, width, clamped});
  }
  return {};
}

void apply_content_frame(ws::AppHandle& app, PanelRef panel, const Rect& visible, double width,
                         double height) {
  Rect frame = centred_in(visible, width, height);
  // After a user move the new size is fitted around the current frame instead of the screen's
  // centre. If the panel's state cannot be read, the centred frame stands.
  if (HUD_USER_MOVED) {
    if (std::optional<ws::NativePanel> state = app.desktop().panels().panel(panel)) {
      frame = kept_in_place(visible, state->frame, width, height);
    }
  }
  apply_hud_frame(app, panel, frame);
}

// Recomputes the frame from the last reported height and root em against the panel's present
// screen, which may have other limits than the one they were reported on. On no screen it does
// nothing.
void apply_stored_content_frame(ws::AppHandle& app, PanelRef panel) {
  std::optional<NativeScreen> screen = app.desktop().panels().screen_of(panel);
  if (!screen) return;
  const Rect& visible = screen->visible_frame;
  apply_content_frame(app, panel, visible, hud_width(stored_root_em(), visible.width),
                      clamp_content_height(content_height(), visible.height));
}

void recentre_on_primary(ws::AppHandle& app, PanelRef panel) {
  ws::AppKitPanels& panels = app.desktop().panels();
  std::vector<NativeScreen> screens = panels.screens();
  if (screens.empty()) {
    warn("re-centre skipped: NSScreen::screens is empty");
    return;
  }
  // The spot the user chose may have gone with its display, so the HUD returns to being centred.
  HUD_USER_MOVED = false;
  const Rect& visible = screens.front().visible_frame;
  // Keeps the panel's current height rather than the stored one, cut to the new screen: 900 on a
  // visible height of 800 becomes 800.
  const double current_height = panels.panel(panel) ? panels.panel(panel)->frame.height : 0;
  apply_hud_frame(app, panel,
                  centred_in(visible, hud_width(stored_root_em(), visible.width),
                             min_of(current_height, visible.height)));
}

void on_screen_parameters_changed(ws::AppHandle& app) {
  if (!HUD_VISIBLE) return;
  std::optional<Point> centre = PLACEMENT_CENTRE.get();
  if (!centre) return;
  // Display changes that leave a monitor at the placement's centre need no move, so a resolution
  // change elsewhere does not disturb the HUD.
  if (app.desktop().monitor_at(*centre)) return;
  if (!app.is_main_thread()) {
    warn("screen parameters changed off the main thread; skipping the re-centre");
    return;
  }
  if (!app.has_window(kHudLabel)) return;
  auto panel = ns_window_ref(app, kHudLabel);
  if (!panel) {
    warn("re-centre skipped: " + panel.error());
    return;
  }
  recentre_on_primary(app, *panel);
  if (std::optional<Monitor> primary = app.desktop().primary_monitor();
      primary && usable_scale(primary->scale_factor)) {
    // Moves the remembered centre to the primary display, so the next change is tested against
    // where the HUD now is.
    PLACEMENT_CENTRE.set(centre_of(logical(primary->work_area, primary->scale_factor)));
  }
  log("re-centred on the primary display: the display the HUD was placed on is gone");
}

void on_hud_resigned_key(ws::AppHandle& app) {
  // Key loss caused by the program's own hiding is filtered out here, as is any while the HUD is
  // not visible; the rest is left to the deferred decision.
  if (SUPPRESS_RESIGN_CANCEL || !HUD_VISIBLE) return;
  defer_resign_decision(app);
}

void on_page_load(const ws::PageLoadEvent& event) {
  if (event.label != kHudLabel) return;
  log(fmt::format("document load {}: {}",
                  event.phase == ws::PageLoadPhase::Started ? "started" : "finished", event.url));
}

}  // namespace tarnwick::windows::hud_window
