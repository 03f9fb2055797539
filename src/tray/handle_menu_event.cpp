#include "src/tray/handle_menu_event.hpp"

#include "src/shell/about_window.hpp"
#include "src/shell/history_window.hpp"
#include "src/shell/settings_window.hpp"
#include "support/fatal.hpp"

namespace tarnwick::tray {

namespace ws = platform::window_shell;

void handle_menu_event(ws::AppHandle& app, std::string_view row, const CaptureActions& actions) {
  if (row == "quit") {
    support::diag("exit requested (tray Quit)");
    if (!app.request_exit(0)) {
      support::diag("the exit request could not reach the event loop; exiting now");
      app.exit_now(0);
    }
  } else if (row == "about") {
    shell::about_window::show(app);
  } else if (row == "settings") {
    shell::settings_window::show(app);
  } else if (row == "recent_drops") {
    shell::history_window::show(app);
  } else if (row == "capture_and_drop") {
    // Whether a capture started is the capture's own business: it says why not.
    if (actions.try_start) (void)actions.try_start(app);
  } else if (row == "drop_latest_screenshot") {
    if (!actions.drop_latest_screenshot) return;
    auto start = actions.drop_latest_screenshot;
    if (!app.spawn([&app, start] { start(app); })) {
      support::diag("Drop Latest Screenshot was not started: the application is shutting down");
    }
  }
}

void handle_tray_icon_event(ws::AppHandle& app, const std::string& event, const ws::Rect& item) {
  app.positioner().on_tray_event(event, item);
}

}  // namespace tarnwick::tray
