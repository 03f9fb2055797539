#pragma once
// The setup hook: runs once on the main thread while the application is built. It
// restores what the system remembers (the data folder, the five documents, the capture
// store), tells the user about stored data it could not use, builds the core, puts the
// menu-bar item up, then starts every task, adapter and driver and wires the core's
// queues to them. Only the menu-bar steps can fail it; every other failure degrades to
// defaults, a diagnostic line and, where the user must know, a health entry and a
// notice. Everything the setup needs from outside (the clock, the tmux environment, the
// runners of outside programs) comes in through SetupEnvironment, so tests and the
// running application assemble the same back end.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/snapshot_cell.hpp"
#include "core/model/sessions/scan_request.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/capture/clipboard_port.hpp"
#include "src/diagnostic_log/level_cell.hpp"
#include "src/exec/command_runner.hpp"
#include "src/permissions/tcc_backend.hpp"
#include "src/shell/drivers/driver_time.hpp"
#include "src/shortcuts/read_reserved_state.hpp"
#include "src/telemetry/pending_adapter.hpp"
#include "src/transports/cmux/socket_environment.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_runner.hpp"
#include "src/transports/tmux/adapter_env.hpp"
#include "src/tray/handle_menu_event.hpp"
#include "src/updater/update_channel.hpp"
#include "src/updater/update_facility.hpp"
#include "support/clock.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::shell {

// The menu-bar item: its installation (the menu, the item "tarnwick" and the preview
// icon; an error fails the setup) with what the menu's two capture rows start, and the
// driver that follows the snapshots for it. A test without them leaves them none; the
// setup then skips them.
struct MenuBar {
  std::function<platform::window_shell::ShellResult(platform::window_shell::AppHandle&,
                                                    tray::CaptureActions)>
      install;
  std::function<void(std::stop_token, platform::window_shell::AppHandle&,
                     std::shared_ptr<const core::SnapshotCell>)>
      drive;
};

// Scan lanes a test build stands in for where this platform runs none: the transports
// named in `lanes` are scheduled, listed in the environment report and asked permission
// tickets for, as where their adapters run, and `serve` is handed each one's scan
// requests on a thread of its own, until its queue closes or the stop is requested.
struct StandInScanLanes {
  core::ScanLanes lanes{false, false, false, false, false};
  std::function<void(std::stop_token, core::Transport,
                     transports::router::LaneReceiver<core::ScanRequest>, core::CoreHandle)>
      serve;
};

// This build's update channel, which the process entry takes from the channel library
// linked into the program: none in a build without one, which starts no update driver.
struct UpdateSetup {
  std::optional<updater::UpdateChannel> channel;
  std::function<void()> keep_build_markers;
  // Test seam for the check's client (a test CA, a loopback server); none in a real run.
  updater::ClientConfigurator client_seams;
};

struct SetupEnvironment {
  // The one clock of the run: the core, the capture store and every lane read it.
  std::shared_ptr<const support::ClockPort> clock;
  // Waits of the scan-schedule and drop-deadline drivers.
  std::shared_ptr<const DriverWaits> waits;
  // Where the tmux lanes look for servers.
  transports::tmux::AdapterEnv tmux;
  // Local programs of the lanes and agent observation; ssh for checks and scans; ssh
  // with input for staging, sweeps and remote panes.
  exec::CommandRunner run;
  transports::ssh::SshRunner ssh;
  transports::ssh::SshInputRunner ssh_input;
  // Makes the agent observation of the tmux scan; none: the application's own.
  std::function<agents::AgentObserver()> observer;
  // The clipboard of the capture session.
  std::shared_ptr<capture::ClipboardPort> clipboard;
  std::shared_ptr<capture::ClipboardImagePort> clipboard_images;
  // Starts the run's diagnostic log (standard error into the cache folder).
  std::function<std::shared_ptr<diagnostic_log::LevelCell>(platform::window_shell::AppHandle&,
                                                           core::DiagnosticLogLevel)>
      diagnostic_log;
  MenuBar menu_bar;
  tray::CaptureActions menu_captures;
  // The native permission probes the permissions adapter answers the core with; none:
  // the program's own (on Linux: no terminal running, nothing trusted).
  std::shared_ptr<const permissions::terminal_tcc::TccBackend> permissions;
  // Where the chords macOS reserves are read before the global shortcuts are installed;
  // the shortcut report reads the same list.
  shortcuts::ReservedStateSource reserved_chords;
  // The X display whose keyboard the global shortcuts are grabbed on; empty: none, and
  // the shortcuts are pressed on the launcher page only.
  std::string desktop_display;
  // None: the lanes this platform runs (on Linux tmux and SSH only).
  std::optional<StandInScanLanes> stand_in_scan_lanes;
  // Where the cmux socket is looked for, afresh at start and before every cmux scan: a
  // socket there at start gives cmux its lane. None: no cmux lane.
  transports::cmux::EnvironmentSource cmux_environment;
  UpdateSetup update;
  // Told the name of each step as it runs, the steps not built yet included.
  std::function<void(std::string_view step)> trace;

  // The running application's: the system clock, the live tmux environment, the real
  // runners, the desktop clipboard of this session and the diagnostic log.
  static SetupEnvironment for_application();
};

// Every thread the setup started, kept for the process's life: a lane's thread joins
// when destroyed, so nothing that goes at exit may hold them. Tests end a run with
// `stop`. Owned by one thread.
class ProcessTasks {
 public:
  ProcessTasks() : pool_(std::make_unique<support::BlockingPool>("tarnwick-pool", 4)) {}
  ProcessTasks(const ProcessTasks&) = delete;
  ProcessTasks& operator=(const ProcessTasks&) = delete;
  ~ProcessTasks() { stop(); }

  void keep(std::jthread thread) { threads_.push_back(std::move(thread)); }
  // The usage-sharing worker with its feeders; stopped before the other threads.
  void keep(std::unique_ptr<telemetry::TelemetryThreads> telemetry);
  // The process's blocking pool: disk work of the storage worker.
  support::BlockingPool& pool() { return *pool_; }
  std::size_t size() const { return threads_.size(); }
  // Asks every thread to stop (the core then closes its queues, which ends the lanes)
  // and joins them in the order they started.
  void stop();

 private:
  std::unique_ptr<support::BlockingPool> pool_;
  std::unique_ptr<telemetry::TelemetryThreads> telemetry_;
  std::vector<std::jthread> threads_;
};

platform::window_shell::ShellResult run_setup(platform::window_shell::AppHandle& app,
                                              SetupEnvironment env, ProcessTasks& tasks);

}  // namespace tarnwick::shell
