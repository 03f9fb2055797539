#pragma once
// The telemetry worker's reporter in the application: each degradation becomes a health
// entry of the core through the shell's health promotion. Callable from any thread.

#include "platform/window_shell/app_handle.hpp"
#include "src/telemetry/owner.hpp"

namespace tarnwick::telemetry {

// `app` must outlive the reporter.
Reporter health_reporter(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::telemetry
