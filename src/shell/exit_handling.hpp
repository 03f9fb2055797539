#pragma once
// The run-event callback: on the exit event, the last thing the process does, it
// releases in a fixed order what the run holds outside itself: the run marker (first, so
// the next start sees a clean end), a running capture and its working folder, the global
// shortcuts, the SSH connection masters, and the redirected standard error (last, so the
// lines before it still reach the diagnostic log). It waits for no task. Every other run
// event is ignored. Main thread.

#include <chrono>

#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/shell_types.hpp"
#include "src/transports/ssh/ssh_runner.hpp"

namespace tarnwick::shell {

void on_run_event(platform::window_shell::AppHandle& app,
                  const platform::window_shell::RunEvent& event);

// The same with the ssh runner that closes the connection masters.
void on_run_event_with(platform::window_shell::AppHandle& app,
                       const platform::window_shell::RunEvent& event,
                       const transports::ssh::MasterExitRunner& run_ssh);

// The capture line's whole seconds: how long a capture had been running, rounded down.
long long whole_seconds(std::chrono::steady_clock::duration held);

}  // namespace tarnwick::shell
