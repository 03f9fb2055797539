/*
 * Makes sure the window exists, then hands it to the reveal step shared with the settings window,
 * so a first opening and a later one end in the same call.
 */
#include "src/shell/history_window.hpp"

#include <string>

#include "src/shell/settings_window.hpp"
#include "support/fatal.hpp"

namespace tarnwick::shell::history_window {
namespace {

namespace ws = platform::window_shell;

ws::WindowConfig history_window_config() {
  ws::WindowConfig config;
  config.label = std::string(kLabel);
  config.page = "history.html";
  config.title = "Recent Drops";
  config.inner_width = 760;
  config.inner_height = 760;
  config.resizable = true;
  // Built hidden, because show reveals the window in a separate step whether or not it was just
  // built.
  config.visible = false;
  return config;
}

}  // namespace

void show(ws::AppHandle& app) {
  if (!app.has_window(kLabel)) {
    if (auto built = app.build_window(history_window_config()); !built) {
      support::diag("failed to build the history window: " + built.error(),
                    "tarnwick [history-window] ");
      return;
    }
  }
  settings_window::reveal(app, kLabel, "[history-window]");
}

}  // namespace tarnwick::shell::history_window
