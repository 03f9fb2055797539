#pragma once
// get_shortcut_report: the shortcut report of the settings page, read afresh on every
// call: the macOS hot-key list through plutil (the source the setup put under
// management, else the application's own), then the report built under the registry's
// lock (without a registry before the shortcuts are installed). Never fails and asks
// nothing of the core. Runs on a command thread, never the main thread, since reading the
// hot-key list may take 2.25 s.

#include "platform/window_shell/app_handle.hpp"
#include "src/commands/shortcut_report.hpp"
#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

ShortcutReport get_shortcut_report(platform::window_shell::AppHandle& app);

void register_get_shortcut_report(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
