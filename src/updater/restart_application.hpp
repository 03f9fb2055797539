#pragma once
// The restart after an installation: the new build is started detached, to begin once
// this process has ended (so that it does not hand its launch to the instance that is
// exiting), and this process ends through the shell's exit handling. When the start
// fails, one line says so and the process still ends, so the application never stays in
// the core's committed state. Any thread.

#include <filesystem>

#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::updater {

void restart_application(platform::window_shell::AppHandle& app,
                         const std::filesystem::path& executable);

}  // namespace tarnwick::updater
