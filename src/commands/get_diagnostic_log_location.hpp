#pragma once
// get_diagnostic_log_location: where the diagnostic logs are kept, for the settings
// page, with the home folder written as "~"; an empty text when the cache folder cannot
// be resolved. Never fails. Runs on a command thread.

#include <string>

#include "platform/window_shell/app_handle.hpp"
#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

std::string get_diagnostic_log_location(const platform::window_shell::AppHandle& app);

void register_get_diagnostic_log_location(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
