#include "src/shell/setup_sequence.hpp"

#include <cstdlib>

#include "src/capture/desktop_clipboard.hpp"
#include "src/capture/interactive_capture.hpp"
#include "src/diagnostic_log/diagnostic_log.hpp"
#include "src/persistence/run_marker.hpp"
#include "src/screenshot_drop/drop_latest_screenshot.hpp"
#include "src/shell/startup_state.hpp"
#include "src/transports/ssh/reading_config.hpp"
#include "src/tray/builder.hpp"
#include "src/tray/menu_bar_item.hpp"

namespace tarnwick::shell {

namespace ws = platform::window_shell;

SetupEnvironment SetupEnvironment::for_application() {
  SetupEnvironment env;
  env.clock = std::make_shared<support::SystemClock>();
  env.waits = std::make_shared<SteadyWaits>();
  env.tmux = transports::tmux::AdapterEnv{transports::tmux::LiveEnvironment{}, std::nullopt};
  env.run = exec::system_command_runner();
  const auto ssh_config = transports::ssh::developer_ssh_config();
  env.ssh = transports::ssh::reading_config(transports::ssh::system_ssh_runner(), ssh_config);
  env.ssh_input = transports::ssh::reading_config(
      transports::ssh::SshInputRunner(transports::ssh::run_ssh_with_input), ssh_config);
  env.cmux_environment = transports::cmux::socket_environment;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* display = std::getenv("DISPLAY");
  auto clipboard =
      std::make_shared<capture::DesktopClipboard>(wayland ? wayland : "", display ? display : "");
  env.clipboard = clipboard;
  env.clipboard_images = clipboard;
  env.diagnostic_log = diagnostic_log::install_for_app;
  env.menu_bar.install = tray::install_menu_bar_item;
  env.menu_bar.drive = tray::builder::drive;
  env.menu_captures.try_start = capture::pipeline::try_start;
  env.menu_captures.drop_latest_screenshot = screenshot_drop::start;
  // Under Wayland an X grab would see only the keys typed into X windows.
  if (display != nullptr && (wayland == nullptr || *wayland == '\0')) {
    env.desktop_display = display;
  }
  return env;
}

void ProcessTasks::keep(std::unique_ptr<telemetry::TelemetryThreads> telemetry) {
  telemetry_ = std::move(telemetry);
}

void ProcessTasks::stop() {
  telemetry_.reset();
  for (auto& thread : threads_) thread.request_stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

ws::ShellResult run_setup(ws::AppHandle& app, SetupEnvironment env, ProcessTasks& tasks) {
  StartupState state = restore_state(app, env);

  enter_step(env, "16 core built");
  state.boot.started_at = env.clock->monotonic_now();
  // On Linux tmux (and SSH) sessions are driven, and cmux's when its socket is there now
  // (a cmux started later is found at the next start); agents in any other terminal are
  // listed by the detect-only lane. A test build may schedule stand-in lanes instead.
  const bool cmux =
      env.cmux_environment && transports::cmux::candidate_present(env.cmux_environment());
  state.boot.lanes = env.stand_in_scan_lanes ? env.stand_in_scan_lanes->lanes
                                             : core::ScanLanes{false, false, false, cmux, true};
  core::CoreParts parts = core::build_with(state.boot, env.clock);

  enter_step(env, "17-19 menu-bar item");
  if (env.menu_bar.install) {
    // A failure drops the core and its queues: nothing has been started yet. The run
    // ends by refusing to start, not abnormally, so its marker goes.
    if (auto installed = env.menu_bar.install(app, env.menu_captures); !installed) {
      if (state.dir) persistence::marker::end_run(*state.dir);
      return installed;
    }
  }

  wire_adapters(app, env, std::move(state), std::move(parts), tasks);
  return {};
}

}  // namespace tarnwick::shell
