#pragma once
// reveal_diagnostic_logs: shows the diagnostic-log folder in the file manager, creating
// it (0700) when missing and refusing anything but a real folder, so that a link put in
// its place is never opened. Runs on a command thread.

#include <filesystem>
#include <functional>

#include "platform/window_shell/app_handle.hpp"
#include "src/shell/app_error.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/result.hpp"

namespace tarnwick::commands {

// Shows an already checked folder; true when it was shown. The command shows it with
// reveal::reveal_validated_path.
using RevealFolder =
    std::function<bool(platform::window_shell::AppHandle& app, const std::filesystem::path& dir)>;

support::Result<void, shell::AppError> reveal_diagnostic_logs(
    platform::window_shell::AppHandle& app, const RevealFolder& reveal);

void register_reveal_diagnostic_logs(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
