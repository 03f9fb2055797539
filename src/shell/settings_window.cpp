/*
 * Brings the settings window to the front, building it hidden when no window has its label yet and
 * then taking the same reveal steps in either case.
 */
#include "src/shell/settings_window.hpp"

#include <string>

#include "support/fatal.hpp"

namespace tarnwick::shell::settings_window {
namespace {

namespace ws = platform::window_shell;

constexpr std::string_view kLogPrefix = "[settings-window]";

ws::WindowConfig settings_window_config() {
  ws::WindowConfig config;
  config.label = std::string(kLabel);
  config.page = "settings.html";
  config.title = "Tarnwick settings";
  config.inner_width = 760;
  config.inner_height = 760;
  config.resizable = true;
  // Stays hidden until `reveal` shows it, so a new window and an existing one appear the same way.
  config.visible = false;
  return config;
}

}  // namespace

void show(ws::AppHandle& app) {
  if (!app.has_window(kLabel)) {
    if (auto built = app.build_window(settings_window_config()); !built) {
      support::diag("failed to build the settings window: " + built.error(),
                    "tarnwick [settings-window] ");
      // With no window there is nothing to reveal; the caller gets no error, only the log line.
      return;
    }
  }
  reveal(app, kLabel, kLogPrefix);
}

void reveal(ws::AppHandle& app, std::string_view label, std::string_view log_prefix) {
  // For `kLogPrefix` this gives "tarnwick [settings-window] ", the text `show` spells out for a
  // failed build.
  const std::string prefix = "tarnwick " + std::string(log_prefix) + " ";
  if (auto done = app.desktop().unhide_application(); !done) {
    support::diag("failed to un-hide the application: " + done.error(), prefix);
  }
  if (auto done = app.show_window(label); !done) {
    support::diag("failed to show the window: " + done.error(), prefix);
  }
  if (auto done = app.focus_window(label); !done) {
    support::diag("failed to focus the window: " + done.error(), prefix);
  }
}

}  // namespace tarnwick::shell::settings_window
