#pragma once
// The run-event callback: on the exit event, the last thing the process does, it ends
// the run (deletes the run marker) and says so on standard error. Every other run event
// is ignored. Main thread.

#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/shell_types.hpp"

namespace tarnwick::shell {

void on_run_event(platform::window_shell::AppHandle& app,
                  const platform::window_shell::RunEvent& event);

}  // namespace tarnwick::shell
