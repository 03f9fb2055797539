/*
 * Assembles the back end inside a test process, over folders below one root and real tmux servers,
 * and gives tests the steps to drive Drops through it. Optional lanes are added first; start then
 * builds the core, runs its actor, the storage worker and the lanes on threads, and starts the two
 * drivers last. The SSH lanes join afterwards, from request receivers that start puts aside. Tests
 * act through the core handle and learn the outcome by waiting on published snapshots or by
 * reading the data folder. Teardown goes from the drivers to the actor to the lanes, and the tmux
 * servers are killed at the end.
 */
#include "tests/whole_drop/whole_drop_harness.hpp"

#include <unistd.h>

#include <fstream>

#include "core/model/snapshot/drop_state.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/agents/observer_config.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture_store/worker_capture_store.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/store_worker.hpp"
#include "src/screenshot_discovery/pictures_folder_source.hpp"
#include "src/screenshot_drop/drop_latest_screenshot.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/shell/drivers/drive_drop_deadlines.hpp"
#include "src/shell/drivers/drive_scan_schedule.hpp"
#include "src/shell/read_capture.hpp"
#include "src/transports/cmux/scan_lane.hpp"
#include "src/transports/detect_only/scan_lane.hpp"
#include "src/transports/injection_reports.hpp"
#include "src/transports/router/split_requests.hpp"
#include "src/transports/ssh/stage_lane.hpp"
#include "src/transports/ssh/staging_index.hpp"
#include "src/transports/tmux/scan_lane.hpp"
#include "support/fatal.hpp"
#include "support/json.hpp"
#include "support/one_pixel_png.hpp"
#include "support/text.hpp"
#include "tests/whole_drop/slowed_waits.hpp"

namespace tarnwick::whole_drop {

using namespace std::chrono_literals;

// The returned runner holds a pointer to this recorder, which must therefore outlive every lane
// that was given the runner.
exec::CommandRunner CommandRecorder::runner() {
  return [this](const std::string& program, const std::vector<std::string>& args,
                std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
    {
      // The lock covers only the bookkeeping. The command runs after it is released, so a slow
      // command on one lane does not hold up the others.
      std::lock_guard lock(mutex_);
      if (recording_) {
        // The input is copied because the view need not outlive the call. The timeout is noted as
        // the caller asked for it, before the wrapped runner sees it.
        commands_.push_back(RecordedCommand{
            program, args, input ? std::optional<std::string>(*input) : std::nullopt, timeout});
      }
    }
    return run_(program, args, input, timeout);
  };
}

// Starting again discards what an earlier recording left, so each recording begins empty.
void CommandRecorder::start() {
  std::lock_guard lock(mutex_);
  commands_.clear();
  recording_ = true;
}

// A command is noted before it runs, so the list handed over may include one that has not finished
// yet.
std::vector<RecordedCommand> CommandRecorder::stop() {
  std::lock_guard lock(mutex_);
  recording_ = false;
  return std::move(commands_);
}

// Every call names its socket and an empty configuration, which keeps the user's own tmux server
// and settings out of the test. The five seconds are real time and do not grow with the harness's
// slowdown.
exec::Bounded tmux(const std::string& socket, std::vector<std::string> command) {
  std::vector<std::string> args = {"-f", "/dev/null", "-S", socket};
  args.insert(args.end(), command.begin(), command.end());
  return exec::run("tmux", args, std::nullopt, 5s);
}

// Relies on the session name "main" that start_discovered_server gives. The command's success is
// not checked here, so a caller that needs a pane must look at the returned text.
std::string main_pane(const std::string& socket) {
  return std::string(support::trim_white_space(
      tmux(socket, {"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout));
}

// tmux words an absent server in either of these ways. Some other failure, such as a timeout, does
// not count as proof that the server is gone.
bool no_server_answers(const exec::Bounded& listed) {
  return !listed.succeeded() && (listed.stderr.find("no server running") != std::string::npos ||
                                 listed.stderr.find("error connecting") != std::string::npos);
}

// The search moves on by one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
int occurrences(std::string_view text, std::string_view needle) {
  int found = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    ++found;
  }
  return found;
}

// Reads up to 250 times with 20 ms between, about five seconds plus the time of the reads. The
// last screen is returned whether or not the text came, so the caller's assertion decides and can
// print it.
std::string screen_showing(const std::function<std::string()>& read, const std::string& text,
                           int times) {
  std::string shown;
  for (int i = 0; i < 250; ++i) {
    shown = read();
    if (occurrences(shown, text) >= times) break;
    std::this_thread::sleep_for(20ms);
  }
  return shown;
}

// Makes a seed for start, which applies it before the actor's thread exists. The facts are copied
// on each call, so the same seed can be used for more than one core.
std::function<void(core::CoreState&)> remotely_scanned(std::vector<core::RemoteSessionFact> facts) {
  return [facts = std::move(facts)](core::CoreState& state) {
    core::ScanResult result;
    result.transport = core::Transport::SshTmux;
    result.epoch = 1;
    result.sessions = facts;
    std::uint64_t health_id = 1;
    if (!state.registry.apply_scan_under(std::move(result), core::TransportActivation::Auto,
                                         health_id)) {
      support::fatal("the core's registry refused the remote scan's panes");
    }
    // The registry was changed directly, so the session rows have to be projected from it again.
    state.reproject_sessions();
  };
}

core::DropContext context_for(const std::string& image_path) {
  core::DropContext context;
  context.image_path = image_path;
  return context;
}

std::string built_in_prompt(const std::string& image_path) {
  return "Analyze this screenshot and help me address the issue: " + image_path;
}

namespace {

// The shell with the application's commands in front, stamping on `clock`.
platform::window_shell::FakeShellOptions shell_with_commands(const std::filesystem::path& root,
                                                             std::shared_ptr<SlowedClock> clock) {
  // Data and cache both lie below the test's root, which keeps the user's own folders out of
  // reach.
  auto options = platform::window_shell::FakeShellOptions::with_folders(
      root / "data" / "tarnwick", root / "cache" / "tarnwick");
  shell::CommandBodies bodies;
  shell::register_commands(bodies, std::move(clock));
  options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
  return options;
}

}  // namespace

// The initializers of the later members read root_ and clock_, and members are built in the order
// of their declaration, so those two must stay declared before the rest.
WholeDropHarness::WholeDropHarness(std::filesystem::path root, int slowdown)
    : root_(std::move(root)),
      clock_(std::make_shared<SlowedClock>(slowdown)),
      app_(shell_with_commands(root_, clock_)),
      agent_home_(root_ / "agents"),
      commands_(std::make_shared<CommandRecorder>(clock_->runner())) {}

// The lanes are joined before the servers go, so no lane is still talking to a server that is
// being killed. The list also holds the outer servers that attach_client made.
WholeDropHarness::~WholeDropHarness() {
  stop();
  for (const auto& socket : servers_) tmux(socket, {"kill-server"});
}

support::Result<std::string, std::string> WholeDropHarness::start_discovered_server(
    const std::string& label, std::vector<std::string> program) {
  // The same tmpdir and user id go to the scan lane in start, and the two must agree for the
  // server to be discovered. With user id 1000 and the label "agent", the socket is
  // tmpdir/tmux-1000/agent.
  const auto folder = root_ / "tmpdir" / ("tmux-" + std::to_string(getuid()));
  std::filesystem::create_directories(folder);
  // Private, as tmux makes it: discovery searches no other folder.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  const std::string socket = (folder / label).string();
  std::vector<std::string> command = {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30"};
  command.insert(command.end(), program.begin(), program.end());
  // Noted before tmux runs, so the destructor also kills a server that came up although the
  // command reported a failure.
  servers_.push_back(socket);
  exec::Bounded started = tmux(socket, command);
  if (!started.succeeded()) return support::unexpected("tmux did not start: " + started.stderr);
  return socket;
}

// A client needs a terminal, and a pane of a second tmux server provides it. The list of servers
// only grows, so its size gives each outer socket a name of its own, such as "outer-1" after one
// server.
bool WholeDropHarness::attach_client(const std::string& socket) {
  // Sized like the inner window, so the attached client does not resize it. (No
  // "window-size manual": tmux 3.3a exits when a client attaches with it.)
  const std::string outer = (root_ / ("outer-" + std::to_string(servers_.size()))).string();
  servers_.push_back(outer);
  // tmux refuses to attach from inside another tmux session while TMUX is set, so the variable is
  // removed for the inner command.
  exec::Bounded started =
      tmux(outer, {"new-session", "-d", "-x", "100", "-y", "30", "env", "-u", "TMUX", "tmux", "-f",
                   "/dev/null", "-S", socket, "attach-session", "-t", "main"});
  if (!started.succeeded()) return false;
  // The outer session starts detached and returns before its client has attached, so success is
  // known only once the inner server lists a client.
  for (int i = 0; i < 250; ++i) {
    if (!tmux(socket, {"list-clients"}).stdout.empty()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// An early return can leave threads running. That is allowed, because stop checks each one before
// joining it, and the destructor calls stop.
support::Result<void, std::string> WholeDropHarness::start(
    core::Settings settings, const std::function<void(core::CoreState&)>& seed) {
  core::CoreBoot boot;
  boot.settings = std::move(settings);
  boot.started_at = clock_->monotonic_now();
  // Only the tmux scan lane runs here, and the iTerm2, cmux and detect-only lanes when the
  // test adds them.
  boot.lanes = core::ScanLanes{false, false, false, cmux_environment_ != nullptr,
                               detect_only_applications_ != nullptr};
  boot.lanes.iterm2 = iterm2_.has_value();
  boot.lanes.ghostty = ghostty_.has_value();
  const core::ScanLanes lanes = boot.lanes;
  core::CoreParts parts = core::build_with(std::move(boot), clock_);
  // The state may be touched directly only here: the actor is moved onto its own thread below and
  // owns the state from then on.
  if (seed) seed(parts.actor.state());
  snapshots_ = parts.snapshots;
  ports_ = parts.ports;
  // From here on the harness counts as started, and add_detect_only_lane and add_cmux_lane refuse
  // to run.
  handle_.emplace(parts.handle);
  actor_ = std::jthread(
      [actor = std::move(parts.actor)](std::stop_token stop) mutable { actor.run(stop); });

  // The storage worker, in the shell's data folder.
  auto dir = persistence::DomainDir::resolve(app_);
  if (!dir.has_value()) return support::unexpected(std::string("no data folder"));
  dir_ = std::move(dir).value();
  auto capture_dir = capture_store::CaptureDir::resolve(app_);
  if (!capture_dir) return support::unexpected(capture_dir.error().message());
  auto opened = capture_store::CaptureStore::open(std::move(capture_dir).value(), dir_, clock_);
  if (!opened) return support::unexpected(opened.error().display());
  captures_ = opened->store;
  persistence::StoreContext context;
  context.dir = dir_;
  context.capture_store = std::make_shared<capture_store::WorkerCaptureStore>(captures_);
  // The worker gets a plain pointer to a member of the harness, so its thread must be joined
  // before the harness is destroyed, which the destructor sees to through stop.
  context.pool = &store_pool_;
  store_ = std::jthread(persistence::run_local_store,
                        persistence::StoreWorkerInputs{*handle_, ports_.store, context});

  // What the commands take from the shell's managed state.
  app_.manage(*handle_);
  app_.manage(lanes);
  app_.manage(std::make_shared<capture::CaptureSession>(
      captures_, capture::StagingArea(root_ / "staging"), nullptr, nullptr));

  // The router and the tmux lanes.
  namespace router = transports::router;
  // The core has one port for each kind of request. Splitting gives each transport its own
  // receiver, which is then moved into the lane that serves it.
  auto scans = router::split_requests<core::ScanRequest>(ports_.scan, router::scan_transport);
  auto probes = router::split_requests<core::ProbeRequest>(ports_.probe, router::probe_transport);
  auto acts = router::split_requests<core::ActRequest>(ports_.act, router::act_transport);
  // The SSH lanes are started separately, so their receivers wait here until start_ssh takes them
  // or stop drops them.
  ssh_probes_.emplace(std::move(probes.ssh_tmux));
  ssh_acts_.emplace(std::move(acts.ssh_tmux));

  agents::ObserverConfig observation = agent_home_.observer_config();
  observation.agents_cli.runner = commands_->runner();
  observation.screen.runner = commands_->runner();
  observation.clock = clock_;
  // The fixed environment points the scan at the harness's folders instead of the real ones, so it
  // looks for servers where start_discovered_server puts them.
  transports::tmux::TmuxScanLane scan_lane(
      clock_, sockets_,
      transports::tmux::AdapterEnv{
          transports::tmux::FixedEnvironment{(root_ / "root").string(), (root_ / "tmpdir").string(),
                                             getuid()},
          std::nullopt},
      commands_->runner(), agents::AgentObserver::from_config(std::move(observation)));
  // The lanes' threads capture this copy of the handle and not the harness itself.
  const core::CoreHandle handle = *handle_;
  transports::tmux::ScanReporter report = [handle](std::uint64_t token, std::uint64_t revision,
                                                   core::ScanResult result) {
    return handle.report_scan_outcome(token, revision, std::move(result));
  };
  scan_lane_ = std::jthread(
      [requests = std::move(scans.tmux), report, lane = std::move(scan_lane)]() mutable {
        transports::tmux::run_adapter(std::move(requests), report, std::move(lane));
      });
  if (detect_only_applications_) {
    detect_only_lane_ = transports::detect_only::spawn_adapter(std::move(scans.detect_only), handle,
                                                               clock_, detect_only_applications_);
  }
  if (cmux_environment_) {
    cmux_lane_ = std::jthread([requests = std::move(scans.cmux), handle, clock = clock_,
                               environment = cmux_environment_]() mutable {
      transports::cmux::run_adapter(std::move(requests), handle, clock, environment);
    });
    transports::cmux::CmuxLaneEquipment cmux;
    cmux.clock = clock_;
    cmux.environment = cmux_environment_;
    cmux.applications = cmux_applications_;
    // The probe's budget passes through the harness's clock, so a slowed harness allows the cmux
    // probe more time as well.
    cmux.probe_budget = [clock = clock_](std::chrono::nanoseconds budget) {
      return clock->stretch(budget);
    };
    cmux_lanes_.emplace(transports::cmux::spawn_injection_adapter(
        std::move(probes.cmux), std::move(acts.cmux), handle, std::move(cmux)));
  }
  auto injector = std::make_shared<const transports::tmux::PaneInjector>(
      std::make_shared<const std::string>("tmux"), clock_, commands_->runner());
  tmux_lanes_.emplace(transports::tmux::spawn_injection_adapter(
      std::move(probes.tmux), std::move(acts.tmux), transports::injection_core(handle), clock_,
      sockets_, injector));

  if (iterm2_)
    start_iterm2(std::move(scans.iterm2), std::move(probes.iterm2), std::move(acts.iterm2));
  if (ghostty_)
    start_ghostty(std::move(scans.ghostty), std::move(probes.ghostty), std::move(acts.ghostty));

  // The shell's start-up task sends the start-up sweep, which opens the data folder's
  // swept gate.
  if (!handle.startup_sweep(clock_->now()).has_value()) {
    return support::unexpected(std::string("the start-up sweep got no answer"));
  }

  // The shell's two drivers, waiting on the harness's clock.
  const shell::DriverTime time{clock_, std::make_shared<SlowedWaits>(clock_)};
  // The drivers come last, so that the lanes are already there to take the scans they ask for.
  scan_driver_ = std::jthread(shell::drive_scan_schedule, handle, time);
  deadline_driver_ = std::jthread(shell::drive_drop_deadlines, handle, snapshots_, time);
  return {};
}

void WholeDropHarness::start_ssh(std::optional<std::string> cm_dir,
                                 std::shared_ptr<transports::ssh::SshMasters> masters,
                                 transports::ssh::SshInputRunner run) {
  namespace ssh = transports::ssh;
  // Both receivers are present only after start and before the first call here, so calling too
  // early, twice or after stop is fatal.
  if (!ssh_probes_ || !ssh_acts_) support::fatal("the SSH lanes start after the back end");
  // Wraps the caller's runner so that every SSH timeout is stretched by the harness's clock. The
  // cancel flag passes through unchanged.
  run = [run = std::move(run), clock = clock_](
            const std::vector<std::string>& args, std::string_view input,
            std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel) {
    return run(args, input, clock->stretch(timeout), cancel);
  };
  // The control folder, the masters and the runner are copied here, because the staging lane below
  // needs them too and takes them by move.
  ssh_lanes_.emplace(ssh::spawn_remote_injection_adapter(
      std::move(*ssh_probes_), std::move(*ssh_acts_),
      transports::remote_injection_core(*handle_, clock_),
      ssh::RemoteInjectionEquipment{clock_, cm_dir, masters, run}));
  // An optional that was moved from still holds a value, so only the reset makes the check at the
  // top catch a second call.
  ssh_probes_.reset();
  ssh_acts_.reset();
  // The capture's bytes as the application reads them for staging: the managed capture
  // session's store, its preview open and the preview's reader.
  ssh::ImageReader read = shell::read_capture(app_);
  stage_lane_ = ssh::spawn_stage_adapter(
      ports_.remote_staging, ssh::report_to_core(*handle_), std::move(read), std::move(cm_dir),
      std::move(masters), std::make_shared<ssh::StagingIndex>(dir_), std::move(run), clock_);
}

// Must come before start, which reads this member both to tell the core that the lane exists and
// to decide whether to spawn it.
void WholeDropHarness::add_detect_only_lane(
    std::shared_ptr<const platform::RunningApplications> applications) {
  if (handle_) support::fatal("the detect-only lane is added before the back end starts");
  detect_only_applications_ = std::move(applications);
}

void WholeDropHarness::add_cmux_lane(transports::cmux::EnvironmentSource environment,
                                     std::shared_ptr<platform::RunningApplications> applications) {
  if (handle_) support::fatal("the cmux lane is added before the back end starts");
  cmux_environment_ = std::move(environment);
  // Without a list from the caller the lane gets a new in-process one.
  cmux_applications_ =
      applications ? std::move(applications) : std::make_shared<platform::InProcessApplications>();
}

// The order matters. The drivers stop first, so they ask for nothing more, then the actor, and
// then the lanes and the storage worker, which are joined without a stop request and so must
// return by themselves once the core has gone. Calling it again does no harm: joined threads are
// no longer joinable and emptied optionals stay empty.
void WholeDropHarness::stop() {
  if (scan_driver_.joinable()) {
    scan_driver_.request_stop();
    scan_driver_.join();
  }
  if (deadline_driver_.joinable()) {
    deadline_driver_.request_stop();
    deadline_driver_.join();
  }
  if (actor_.joinable()) {
    actor_.request_stop();
    actor_.join();
  }
  ssh_probes_.reset();
  ssh_acts_.reset();
  tmux_lanes_.reset();
  ssh_lanes_.reset();
  iterm2_lanes_.reset();
  if (iterm2_scan_lane_.joinable()) iterm2_scan_lane_.join();
  ghostty_lanes_.reset();
  if (ghostty_scan_lane_.joinable()) ghostty_scan_lane_.join();
  if (permission_adapter_.joinable()) permission_adapter_.join();
  if (stage_lane_.joinable()) stage_lane_.join();
  if (scan_lane_.joinable()) scan_lane_.join();
  if (detect_only_lane_.joinable()) detect_only_lane_.join();
  if (cmux_lane_.joinable()) cmux_lane_.join();
  cmux_lanes_.reset();
  if (store_.joinable()) store_.join();
}

// The store is opened by start, so a call before that gets an error and not a null dereference.
support::Result<capture_store::StoredCapture, std::string> WholeDropHarness::add_capture() {
  if (!captures_) return support::unexpected(std::string("the back end has not started"));
  auto stored = captures_->store_capture(support::one_pixel_png());
  if (!stored) return support::unexpected(stored.error().message());
  return std::move(stored).value();
}

support::Result<StartedDrop, std::string> WholeDropHarness::begin_drop() {
  TW_ASSIGN_OR_RETURN(capture_store::StoredCapture capture, add_capture());
  std::string path = capture.path.string();
  auto start = handle_->begin_drop(capture.id, clock_->now());
  if (!start) return support::unexpected(std::string("the core did not answer"));
  // An answer other than Started means that the core began no Drop, which is reported apart from
  // the core not answering at all.
  const auto* started = std::get_if<core::DropStart::Started>(&start->value);
  if (started == nullptr) return support::unexpected(std::string("another Drop is in flight"));
  return StartedDrop{started->drop_id, std::move(path)};
}

support::Result<StartedDrop, std::string> WholeDropHarness::drop_latest_screenshot() {
  if (!handle_) return support::unexpected(std::string("the back end has not started"));
  // Without a HUD window the run would cancel the Drop and copy the path instead.
  if (!app_.has_window("hud")) {
    platform::window_shell::WindowConfig hud;
    hud.label = "hud";
    if (!app_.build_window(hud).has_value())
      return support::unexpected(std::string("no HUD window"));
  }
  const auto home = root_ / "home";
  const auto folder = home / "Pictures" / "Screenshots";
  std::filesystem::create_directories(folder);
  // The counter gives each call a new file name, "Screenshot 1.png" and then "Screenshot 2.png",
  // so an earlier screenshot is not overwritten.
  const auto path = folder / ("Screenshot " + std::to_string(++screenshots_) + ".png");
  {
    // The inner scope closes the file before the run goes looking for it, and the flush turns a
    // failed write into an error here.
    std::ofstream out(path, std::ios::binary);
    out << support::one_pixel_png();
    if (!out.flush()) return support::unexpected("the screenshot was not saved: " + path.string());
  }
  const auto before = handle_->snapshot();
  // Remembers a Drop that was already active. If the run refuses, that Drop keeps its id in the
  // later snapshot and must not pass for a new one; with none active, the empty value equals no
  // id.
  const std::optional<std::string> earlier =
      before && before->active_drop ? std::optional(before->active_drop->drop_id) : std::nullopt;
  screenshot_drop::run(
      app_, screenshot_drop::RunSeams{std::make_shared<screenshot_discovery::PicturesFolderSource>(
                screenshot_discovery::DiscoveryEnvironment{home.string(), std::nullopt})});
  // The run has returned once its Drop began, or once it refused.
  const auto after = handle_->snapshot();
  if (!after || !after->active_drop || after->active_drop->drop_id == earlier) {
    return support::unexpected(std::string("Drop Latest Screenshot began no Drop"));
  }
  return StartedDrop{after->active_drop->drop_id, path.string()};
}

// Two failures are kept apart: the core giving no answer, and the core answering with a refusal,
// whose message is passed on. Success means that the choice was accepted, not that the Drop has
// finished.
support::Result<void, std::string> WholeDropHarness::choose_target(
    core::DropIntent intent, const core::SessionKey& key, core::DropContext context) const {
  auto chosen = handle_->select_drop_target_with_intent_for_drop(
      intent, key, std::move(context), std::nullopt, clock_->now(), clock_->monotonic_now());
  if (!chosen) return support::unexpected(std::string("the core did not answer"));
  if (!chosen->has_value()) return support::unexpected(chosen->error().message);
  return {};
}

platform::window_shell::InvokeResult WholeDropHarness::invoke(const std::string& command,
                                                              support::Json args) {
  return app_.invoke_and_wait("hud", command, std::move(args));
}

// Looks at the current snapshot first, so a condition that already holds returns at once. The
// deadline is fixed at the start, so a stream of unsuitable snapshots does not extend it, and it
// is real time that the harness's slowdown leaves alone.
std::optional<core::AppSnapshot> WholeDropHarness::wait_for(
    const std::function<bool(const core::AppSnapshot&)>& ready,
    std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto current = snapshots_->read();
  while (true) {
    if (ready(*current.value)) return *current.value;
    // Waiting by version means that a snapshot published while the condition was being checked is
    // not missed.
    auto newer = snapshots_->wait_newer(current.version, deadline);
    if (!newer) return std::nullopt;
    current = *newer;
  }
}

std::optional<core::SessionEntry> WholeDropHarness::wait_for_session(const std::string& id) const {
  auto snapshot = wait_for([&](const core::AppSnapshot& s) {
    for (const auto& row : s.sessions) {
      if (row.key.id == id) return true;
    }
    return false;
  });
  if (!snapshot) return std::nullopt;
  // Searches the same snapshot that ended the wait, so the row is still there.
  for (const auto& row : snapshot->sessions) {
    if (row.key.id == id) return row;
  }
  return std::nullopt;
}

std::optional<core::SessionKey> WholeDropHarness::wait_for_listed(core::Transport transport,
                                                                  const std::string& id) const {
  // Twelve waits of five seconds give a minute at most. Each wait after the first is preceded by a
  // request for a priority scan, so a surface missed by one scan is looked for again.
  for (int attempt = 0; attempt < 12; ++attempt) {
    if (attempt > 0) handle().request_priority_scan(transport);
    auto listed = wait_for(
        [&](const core::AppSnapshot& s) {
          for (const auto& row : s.sessions) {
            if (row.key.id == id) return true;
          }
          return false;
        },
        5s);
    if (!listed) continue;
    for (const auto& row : listed->sessions) {
      if (row.key.id == id) return row.key;
    }
  }
  return std::nullopt;
}

// Settled means that the Drop is no longer the active one, whether it ended or another took its
// place. Each pause for confirmation is confirmed, and a failed Drop gives false.
bool WholeDropHarness::settle_confirming(const std::string& drop_id) const {
  // The fourth confirmation is followed by no further wait, so true needs at most three: three
  // pauses, then a fourth wait that finds the Drop gone.
  for (int pauses = 0; pauses < 4; ++pauses) {
    auto now = wait_for([&](const core::AppSnapshot& s) {
      return !s.active_drop || s.active_drop->drop_id != drop_id ||
             s.active_drop->confirmation.has_value() ||
             s.active_drop->stage == core::DropStage::Failed;
    });
    if (!now) return false;
    if (!now->active_drop || now->active_drop->drop_id != drop_id) return true;
    if (now->active_drop->stage == core::DropStage::Failed) return false;
    // The cases above leave only a Drop with a confirmation, so reading its id is sound. A missing
    // answer and a refused confirmation both compare unequal to true.
    if (handle().confirm_drop(now->active_drop->confirmation->id, clock()->now()) != true) {
      return false;
    }
  }
  return false;
}

// A file that cannot be opened reads as empty text, which lets history_naming poll before the
// history exists.
std::string WholeDropHarness::read_data_file(const std::string& name) const {
  std::ifstream in(data_dir() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The history is written on the storage worker's thread, so the entry may appear after the Drop
// has settled. After about five seconds the last text read is returned even without the id, so
// callers must check the contents.
std::string WholeDropHarness::history_naming(const std::string& drop_id) const {
  std::string history;
  for (int i = 0; i < 250 && history.find(drop_id) == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    history = read_data_file("history.json");
  }
  return history;
}

}  // namespace tarnwick::whole_drop
