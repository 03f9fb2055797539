/*
 * Decides when hiding one window should hide the whole application too. A close request and the
 * hiding of the HUD each read the current visibility from the application handle, and no state is
 * kept here between calls. Both leave the application showing while another ordinary window is
 * visible. Launch actions take a separate path through apply_actions. A shell call that fails is
 * logged and not passed on to the caller.
 */
#include "src/shell/lifecycle.hpp"

#include <algorithm>
#include <array>

#include "support/fatal.hpp"

namespace tarnwick::shell::lifecycle {
namespace {

namespace ws = platform::window_shell;

constexpr std::string_view kMainWindow = "main";
constexpr std::array<std::string_view, 5> kOrdinaryWindows = {"main", "about", "history",
                                                              "settings", "onboarding"};

// `except` leaves one window out of the count, even if the shell still reports it as visible.
bool any_ordinary_visible(const ws::AppHandle& app, std::string_view except = {}) {
  const auto visible = visible_window_labels(app);
  return std::any_of(visible.begin(), visible.end(), [&](const std::string& label) {
    return label != except && is_ordinary_window(label);
  });
}

}  // namespace

bool is_ordinary_window(std::string_view label) {
  return std::find(kOrdinaryWindows.begin(), kOrdinaryWindows.end(), label) !=
         kOrdinaryWindows.end();
}

void on_second_instance(ws::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  apply_actions(app, kSecondLaunchActions);
}

void apply_actions(ws::AppHandle& app, std::span<const LifecycleAction> actions) {
  for (const LifecycleAction action : actions) {
    switch (action) {
      case LifecycleAction::UnhideApplication:
        if (auto done = app.desktop().unhide_application(); !done) {
          support::diag("failed to un-hide the application: " + done.error());
        }
        break;
      case LifecycleAction::ShowMainWindow:
        // A main window that does not exist is skipped without a log line. The break leaves only
        // the switch, so the next action still runs.
        if (!app.has_window(kMainWindow)) break;
        if (auto done = app.show_window(kMainWindow); !done) {
          support::diag("failed to show the main window: " + done.error());
        }
        break;
      case LifecycleAction::FocusMainWindow:
        if (!app.has_window(kMainWindow)) break;
        if (auto done = app.focus_window(kMainWindow); !done) {
          support::diag("failed to focus the main window: " + done.error());
        }
        break;
    }
  }
}

void handle_window_event(ws::AppHandle& app, const ws::WindowEvent& event,
                         const TakeKeyForVisibleHud& take_key_for_visible_hud) {
  if (event.kind != ws::WindowEvent::Kind::CloseRequested) return;
  // The window stays, hidden, and its page keeps its state for the next time.
  event.prevent_close();
  if (auto hidden = app.hide_window(event.label); !hidden) {
    support::diag("failed to hide the window on close: " + hidden.error());
  }
  // The closing window is left out by its label, so a failed hide does not count it as still open.
  // Closing "settings" while "main" is visible stops here; closing "main" alone goes on.
  if (any_ordinary_visible(app, event.label)) return;
  // The callback may be empty, and then it is skipped. It runs only when no other ordinary window
  // is left, and a HUD that takes key focus keeps the application from being hidden.
  if (take_key_for_visible_hud && take_key_for_visible_hud(app)) return;
  if (auto hidden = app.desktop().hide_application(); !hidden) {
    support::diag("failed to hide the application on close: " + hidden.error());
  }
}

void return_focus_after_hud_hide(ws::AppHandle& app) {
  if (!app.is_main_thread()) {
    support::diag("the HUD focus return ran off the main thread; skipped");
    return;
  }
  // When the application is not active, focus is already elsewhere and there is nothing to give
  // back.
  if (!app.desktop().application_active()) return;
  if (any_ordinary_visible(app)) return;
  if (auto hidden = app.desktop().hide_application(); !hidden) {
    support::diag("failed to hide the application after the HUD closed: " + hidden.error());
  }
}

std::vector<std::string> visible_window_labels(const ws::AppHandle& app) {
  std::vector<std::string> visible;
  for (std::string& label : app.window_labels()) {
    if (app.is_window_visible(label).value_or(false)) visible.push_back(std::move(label));
  }
  return visible;
}

}  // namespace tarnwick::shell::lifecycle
