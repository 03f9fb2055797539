#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/desktop_hot_keys.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/failure_report.hpp"
#include "src/capture/staging_area.hpp"
#include "src/capture_store/worker_capture_store.hpp"
#include "src/diagnostic_log/drive.hpp"
#include "src/permissions/mac_tcc_backend.hpp"
#include "src/permissions/permission_activation.hpp"
#include "src/permissions/permission_adapter.hpp"
#include "src/persistence/onboarding_step.hpp"
#include "src/persistence/store_worker.hpp"
#include "src/shell/drivers/drive_drop_deadlines.hpp"
#include "src/shell/drivers/drive_scan_schedule.hpp"
#include "src/shell/drivers/watch_injection_adapter.hpp"
#include "src/shell/environment_report_gate.hpp"
#include "src/shell/health_promotion.hpp"
#include "src/shell/native_theme.hpp"
#include "src/shell/read_capture.hpp"
#include "src/shell/snapshot_bridge.hpp"
#include "src/shell/start_update_driver.hpp"
#include "src/shell/startup_state.hpp"
#include "src/shell/startup_tasks.hpp"
#include "src/shortcuts/managed_shortcuts.hpp"
#include "src/shortcuts/plugin_registrar.hpp"
#include "src/shortcuts/story_bindings.hpp"
#include "src/telemetry/start_telemetry_worker.hpp"
#include "src/transports/cmux/injection_lanes.hpp"
#include "src/transports/cmux/scan_lane.hpp"
#include "src/transports/detect_only/scan_lane.hpp"
#include "src/transports/injection_reports.hpp"
#include "src/transports/router/split_requests.hpp"
#include "src/transports/ssh/check_lane.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/remote_injection_lanes.hpp"
#include "src/transports/ssh/scan_lane.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/ssh/stage_lane.hpp"
#include "src/transports/ssh/staging_index.hpp"
#include "src/transports/ssh/sweep_lane.hpp"
#include "src/transports/tmux/injection_lanes.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "src/transports/tmux/scan_lane.hpp"
#include "src/transports/tmux/socket_directory.hpp"
#include "src/transports/tmux/tmux_program.hpp"
#include "src/windows/hud_window.hpp"
#include "src/windows/onboarding_driver.hpp"
#include "src/windows/toast_driver.hpp"
#include "support/fatal.hpp"

namespace tarnwick::shell {
namespace {

namespace ws = platform::window_shell;
namespace ssh = transports::ssh;
namespace tmux = transports::tmux;
namespace router = transports::router;

// The sweep lane reports (token, at, alias, outcome); the core takes (token, alias,
// outcome, at). Swapped, every sweep report would be dropped as not in flight.
ssh::SweepReporter sweep_report_to_core(core::CoreHandle core) {
  return [core = std::move(core)](std::uint64_t token, std::string at, std::string alias,
                                  core::RemoteSweepOutcome outcome) {
    return core.report_remote_sweep(token, std::move(alias), std::move(outcome), std::move(at));
  };
}

// The run's capture working folder: in the runtime folder, which goes with the run (the
// next instance that takes it removes what a killed run left there); without one, in
// the system's temporary folder.
support::Result<std::filesystem::path, std::string> make_capture_folder(const ws::AppHandle& app) {
  std::filesystem::path pattern;
  if (auto runtime = app.app_runtime_dir()) {
    pattern = *runtime / "capture-XXXXXX";
  } else {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    if (ec) return support::unexpected(ec.message());
    pattern = base / "tarnwick-capture-XXXXXX";
  }
  std::string name = pattern.string();
  if (::mkdtemp(name.data()) == nullptr) {
    return support::unexpected(std::generic_category().message(errno));
  }
  return std::filesystem::path(name);
}

void start_capture_session(ws::AppHandle& app, const SetupEnvironment& env,
                           const StartupState& state) {
  if (!state.captures) {
    // Without a data folder its health entry already says that nothing can be kept.
    if (state.dir) health::promote(app, capture::report::unavailable_this_run());
    return;
  }
  if (app.try_state<std::shared_ptr<capture::CaptureSession>>() != nullptr) return;
  auto folder = make_capture_folder(app);
  if (!folder) {
    support::diag(
        "captures are unavailable this run because a temporary working directory could not be "
        "created: " +
        folder.error());
    health::promote(app, capture::report::unavailable_this_run());
    return;
  }
  app.manage(std::make_shared<capture::CaptureSession>(
      state.captures, capture::StagingArea(*folder), env.clipboard, env.clipboard_images));
}

// Presses and releases of the grabbed chords go to the shell's hot-key model, which runs
// the handlers on the main thread as for a press on the launcher page.
void grab_on_desktop(ws::AppHandle& app, const std::string& display) {
  std::shared_ptr<platform::DesktopHotKeys> desktop =
      platform::DesktopHotKeys::open(display, [&app](const std::string& chord, bool pressed) {
        if (pressed) {
          (void)app.hot_keys().press(chord);
        } else {
          (void)app.hot_keys().release(chord);
        }
      });
  if (!desktop) {
    support::diag("the X display " + display +
                  " could not be opened; the global shortcuts answer only on the launcher page");
    return;
  }
  app.manage(std::move(desktop));
}

// Reads the chords macOS reserves (blocking this thread for at most 2.25 s), installs the
// three global bindings and tells the user of each one that failed, twice on standard
// error and as a standing health entry. The registry is managed even when bindings
// failed, so the shortcut report can say why.
void install_global_shortcuts(ws::AppHandle& app, const SetupEnvironment& env) {
  if (!env.desktop_display.empty()) grab_on_desktop(app, env.desktop_display);
  const shortcuts::ReservedStateSource& source = env.reserved_chords;
  app.manage(source);
  const shortcuts::ReservedState reserved = shortcuts::read_reserved_state(source);
  shortcuts::ShortcutRegistry registry;
  shortcuts::PluginRegistrar registrar(app);
  shortcuts::install_story_bindings(registry, registrar, reserved, shortcuts::story_bindings(app));
  for (const shortcuts::ShortcutRegistrationFailure& failure : registry.failures) {
    const shortcuts::FailureReport report = failure.report();
    support::diag(failure.log_line(), "");
    support::diag(report.message + " " + report.user_action);
    health::promote(app, core::PlatformDegradation{core::PlatformDegradation::Kind::Shortcut,
                                                   report.message, report.user_action});
  }
  app.manage(std::make_shared<shortcuts::ManagedShortcuts>(std::move(registry)));
}

}  // namespace

void wire_adapters(ws::AppHandle& app, const SetupEnvironment& env, StartupState state,
                   core::CoreParts parts, ProcessTasks& tasks) {
  const core::CoreHandle core = parts.handle;
  const std::shared_ptr<const core::SnapshotCell> snapshots = parts.snapshots;
  const core::PortQueues ports = parts.ports;
  const core::ScanLanes lanes = state.boot.lanes;

  enter_step(env, "20 core actor");
  tasks.keep(std::jthread(
      [actor = std::move(parts.actor)](std::stop_token stop) mutable { actor.run(stop); }));

  enter_step(env, "21 telemetry adapter");
  if (state.telemetry) {
    tasks.keep(telemetry::start_telemetry_worker(
        app, telemetry::PendingAdapter{state.dir, state.telemetry, state.telemetry_withdrawals},
        snapshots));
  }
  enter_step(env, "22 permissions adapter");
  tasks.keep(permissions::adapter::spawn(
      core, ports.permission,
      env.permissions ? env.permissions
                      : permissions::terminal_tcc::MacTccBackend::linux_defaults()));

  enter_step(env, "23 SSH adapters");
  auto cache = app.app_cache_dir();
  const std::optional<std::string> cm_dir =
      ssh::decide_cm_dir(cache ? std::optional<std::string>(cache->string()) : std::nullopt);
  auto masters = ssh::SshMasters::create();
  app.manage(masters);
  const auto staging_index = state.dir ? std::make_shared<ssh::StagingIndex>(state.dir) : nullptr;
  tasks.keep(ssh::spawn_adapter(
      ports.remote_check,
      [core](std::uint64_t token, std::string alias, core::RemoteCheckOutcome outcome) {
        return core.report_remote_check(token, std::move(alias), std::move(outcome));
      },
      cm_dir, masters, env.ssh));
  tasks.keep(ssh::spawn_stage_adapter(ports.remote_staging, ssh::report_to_core(core),
                                      read_capture(app), cm_dir, masters, staging_index,
                                      env.ssh_input, env.clock));
  tasks.keep(ssh::spawn_scan_adapter(
      ports.remote_scan,
      [core](std::uint64_t token, ssh::HostScans hosts, std::string at) {
        return core.report_remote_scan(token, std::move(hosts), std::move(at));
      },
      cm_dir, masters, env.ssh, env.clock));
  tasks.keep(ssh::spawn_sweep_adapter(ports.remote_sweep, sweep_report_to_core(core), cm_dir,
                                      masters, staging_index, env.ssh_input, env.clock));

  enter_step(env, "24 activation hook");
  permissions::permission_activation::install(app.desktop(), activation_callback(core));
  enter_step(env, "25 toast driver");
  tasks.keep(windows::toast_window::start_driver(app, snapshots));
  enter_step(env, "26 HUD window and driver");
  tasks.keep(windows::hud_window::setup_and_drive(app, snapshots));

  enter_step(env, "27 onboarding gate");
  const std::uint8_t step =
      state.dir ? persistence::first_run::read_onboarding_step(*state.dir) : 0;
  app.manage(EnvironmentReportGate(state.dir, step));
  // The environment report lists only the terminals this run scans, and rescan_sessions
  // asks permission tickets only for them.
  app.manage(lanes);
  enter_step(env, "27 onboarding driver");
  tasks.keep(windows::onboarding_window::start_driver(app, snapshots));

  enter_step(env, "28 menu-bar driver");
  if (env.menu_bar.drive) {
    tasks.keep(std::jthread(env.menu_bar.drive, std::ref(app), snapshots));
  }
  enter_step(env, "28 theme follower");
  tasks.keep(std::jthread(native_theme::drive, std::ref(app), snapshots));
  enter_step(env, "28 diagnostic-log driver");
  tasks.keep(std::jthread([snapshots, level = state.log_level](std::stop_token stop) {
    diagnostic_log::drive(*snapshots, *level, stop);
  }));
  enter_step(env, "28 snapshot bridge");
  tasks.keep(std::jthread(bridge_snapshots, std::ref(app), snapshots));

  enter_step(env, "29 storage worker");
  if (state.dir) {
    // The commands that hand a change to storage look at the folder before they answer.
    app.manage(state.dir);
    persistence::StoreContext context;
    context.dir = state.dir;
    if (state.captures) {
      context.capture_store = std::make_shared<capture_store::WorkerCaptureStore>(state.captures);
    }
    context.pool = &tasks.pool();
    context.unreadable_at_start = state.unreadable;
    tasks.keep(std::jthread(persistence::run_local_store,
                            persistence::StoreWorkerInputs{core, ports.store, context}));
  } else {
    ports.store->close();
  }

  enter_step(env, "30 request router");
  auto scans = router::split_requests<core::ScanRequest>(ports.scan, router::scan_transport);
  auto probes = router::split_requests<core::ProbeRequest>(ports.probe, router::probe_transport);
  auto acts = router::split_requests<core::ActRequest>(ports.act, router::act_transport);
  const auto sockets = std::make_shared<tmux::SocketDirectory>();
  // The pastes' buffers, named by the act lane and deleted again by the scan lane when
  // tmux did not confirm their deletion.
  const auto own_buffers = std::make_shared<tmux::OwnPasteBuffers>();
  enter_step(env, "30 tmux scan lane");
  {
    tmux::TmuxScanLane lane(
        env.clock, sockets, env.tmux, env.run,
        env.observer ? std::optional<agents::AgentObserver>(env.observer()) : std::nullopt,
        own_buffers);
    tmux::ScanReporter report = [core](std::uint64_t token, std::uint64_t revision,
                                       core::ScanResult result) {
      return core.report_scan_outcome(token, revision, std::move(result));
    };
    tasks.keep(
        std::jthread([requests = std::move(scans.tmux), report, lane = std::move(lane)]() mutable {
          tmux::run_adapter(std::move(requests), report, std::move(lane));
        }));
  }
  enter_step(env, "30 cmux scan lane");
  if (!env.stand_in_scan_lanes && lanes.cmux) {
    tasks.keep(std::jthread([requests = std::move(scans.cmux), core, clock = env.clock,
                             environment = env.cmux_environment]() mutable {
      transports::cmux::run_adapter(std::move(requests), core, clock, environment);
    }));
  }
  enter_step(env, "30 detect-only lane");
  if (env.stand_in_scan_lanes) {
    // A test build answers the scans of every lane it scheduled, the detect-only one too.
    using core::Transport;
    auto serve = env.stand_in_scan_lanes->serve;
    auto stand_in = [&](bool scheduled, Transport transport,
                        router::LaneReceiver<core::ScanRequest>& requests) {
      if (!scheduled) return;
      tasks.keep(std::jthread(serve, transport, std::move(requests), core));
    };
    stand_in(lanes.iterm2, Transport::Iterm2, scans.iterm2);
    stand_in(lanes.apple_terminal, Transport::AppleTerminal, scans.apple_terminal);
    stand_in(lanes.ghostty, Transport::Ghostty, scans.ghostty);
    stand_in(lanes.cmux, Transport::Cmux, scans.cmux);
    stand_in(lanes.detect_only, Transport::DetectOnly, scans.detect_only);
  } else if (lanes.detect_only) {
    // Host look-ups read the shell's model of the running applications, which lives as
    // long as the process.
    tasks.keep(transports::detect_only::spawn_adapter(
        std::move(scans.detect_only), core, env.clock,
        std::shared_ptr<const platform::RunningApplications>(std::shared_ptr<void>(),
                                                             &app.desktop().applications())));
  }
  enter_step(env, "30 tmux injection lanes");
  // The focus act brings the terminal forward through the shell's model of the running
  // applications, which lives as long as the process.
  tmux::DesktopServices desktop = tmux::DesktopServices::linux_defaults();
  desktop.applications = std::shared_ptr<platform::RunningApplications>(
      std::shared_ptr<void>(), &app.desktop().applications());
  auto injector = std::make_shared<const tmux::PaneInjector>(
      env.tmux.program ? std::make_shared<const std::string>(*env.tmux.program)
                       : tmux::resolved_tmux_program(),
      env.clock, env.run, desktop, own_buffers);
  tmux::InjectionLanes tmux_lanes =
      tmux::spawn_injection_adapter(std::move(probes.tmux), std::move(acts.tmux),
                                    transports::injection_core(core), env.clock, sockets, injector);
  enter_step(env, "30 SSH tmux injection lanes");
  ssh::RemoteInjectionLanes ssh_lanes = ssh::spawn_remote_injection_adapter(
      std::move(probes.ssh_tmux), std::move(acts.ssh_tmux),
      transports::remote_injection_core(core, env.clock),
      ssh::RemoteInjectionEquipment{env.clock, cm_dir, masters, env.ssh_input});
  // cmux's act and probe lanes run beside its scan lane, and only with it; without a
  // socket at start their queues close like those of the transports without a lane.
  enter_step(env, "30 cmux injection lanes");
  std::optional<transports::cmux::CmuxInjectionLanes> cmux_lanes;
  if (!env.stand_in_scan_lanes && lanes.cmux) {
    transports::cmux::CmuxLaneEquipment cmux_equipment;
    cmux_equipment.clock = env.clock;
    cmux_equipment.environment = env.cmux_environment;
    cmux_equipment.applications = desktop.applications;
    cmux_lanes = transports::cmux::spawn_injection_adapter(
        std::move(probes.cmux), std::move(acts.cmux), core, std::move(cmux_equipment));
  }
  // Every other transport's queues close when this function returns: Ghostty,
  // Terminal.app and iTerm2 have no lane on Linux.

  enter_step(env, "31 watchdogs");
  tasks.keep(std::jthread(watch_injection_adapter, core::Transport::Tmux,
                          std::move(tmux_lanes.probe), std::move(tmux_lanes.act),
                          LineWriter(write_diagnostic_line)));
  tasks.keep(std::jthread(watch_injection_adapter, core::Transport::SshTmux,
                          std::move(ssh_lanes.probe), std::move(ssh_lanes.act),
                          LineWriter(write_diagnostic_line)));
  if (cmux_lanes) {
    tasks.keep(std::jthread(watch_injection_adapter, core::Transport::Cmux,
                            std::move(cmux_lanes->probe), std::move(cmux_lanes->act),
                            LineWriter(write_diagnostic_line)));
  }

  enter_step(env, "32 scan-schedule and drop-deadline drivers");
  const DriverTime time{env.clock, env.waits};
  tasks.keep(std::jthread(drive_scan_schedule, core, time));
  tasks.keep(std::jthread(drive_drop_deadlines, core, snapshots, time));

  enter_step(env, "33 core handle managed");
  app.manage(core);

  enter_step(env, "34 start-up task");
  if (state.dir && state.previous_run) {
    tasks.keep(std::jthread(run_startup_task, core, state.dir, *state.previous_run, env.clock));
  }
  tasks.keep(std::jthread(run_permission_tickets, core, lanes));

  enter_step(env, "35 capture session");
  start_capture_session(app, env, state);

  enter_step(env, "36 global shortcuts");
  install_global_shortcuts(app, env);
  enter_step(env, "37 update driver (not started without an update host)");
  start_update_driver(app, env, core, snapshots, tasks);
}

}  // namespace tarnwick::shell
