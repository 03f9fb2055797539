#pragma once
// Health promotion: a degradation found outside the core (captures unavailable, a
// shortcut that could not be registered, telemetry trouble) becomes a standing health
// entry of the core. It never waits for the core: the report goes from a task on the
// shell's command threads, so the main thread may promote during setup. Before the core
// handle is managed there is no core to tell: the degradation is written to standard
// error and dropped. Callable from any thread.

#include "core/actor/notices/health_entries.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/shell/drivers/diagnostic_line.hpp"

namespace tarnwick::shell::health {

void promote(platform::window_shell::AppHandle& app, core::PlatformDegradation degradation,
             const LineWriter& write = write_diagnostic_line);

}  // namespace tarnwick::shell::health
