#pragma once
// The back end of a Drop assembled as the shell assembles it, for tests that drive real
// tmux servers: the core actor, the storage worker in a temporary data folder, the
// request router, the tmux scan lane and the tmux injection lanes, reporting through the
// core handle, and the shell's two drivers (scan ticks and drop-deadline ticks), on the
// in-memory window shell, with the real capture store in the shell's cache folder. The
// shell's command dispatcher stands in front, so that a test can also drive the Drop as
// a page does. Agent
// observation reads a temporary home with a fake claude, and every program the tmux
// lanes and the observation run can be recorded.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "platform/running_applications.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture_store/capture_store.hpp"
#include "src/exec/run.hpp"
#include "src/permissions/tcc_backend.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/transports/cmux/injection_lanes.hpp"
#include "src/transports/cmux/socket_environment.hpp"
#include "src/transports/ghostty/lanes.hpp"
#include "src/transports/iterm2/injection_lanes.hpp"
#include "src/transports/router/transport_queues.hpp"
#include "src/transports/ssh/remote_injection_lanes.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/tmux/injection_lanes.hpp"
#include "src/transports/tmux/socket_directory.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/json_fwd.hpp"
#include "support/result.hpp"
#include "tests/fake_agent/fake_agent_home.hpp"
#include "tests/whole_drop/slowed_clock.hpp"

namespace tarnwick::whole_drop {

// One program run as the command runner was asked for it.
struct RecordedCommand {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> input;
  std::chrono::nanoseconds timeout;
};

// The command runner of the assembled back end: runs through `run`, noting each run while
// recording. Safe to use from every lane at once.
class CommandRecorder {
 public:
  explicit CommandRecorder(exec::CommandRunner run) : run_(std::move(run)) {}
  exec::CommandRunner runner();
  void start();
  // The runs since `start`, in the order they were started; recording stops.
  std::vector<RecordedCommand> stop();

 private:
  exec::CommandRunner run_;
  std::mutex mutex_;
  bool recording_ = false;
  std::vector<RecordedCommand> commands_;
};

// tmux on an explicit socket, through the command runner.
exec::Bounded tmux(const std::string& socket, std::vector<std::string> command);
// The id of the active pane of `socket`'s session "main".
std::string main_pane(const std::string& socket);

// A Drop's context naming one image and nothing else, and the text the built-in prompt
// renders from it: one line, so a pane without bracketed paste takes it.
core::DropContext context_for(const std::string& image_path);
std::string built_in_prompt(const std::string& image_path);

// Whether `listed`, a "list-sessions" run against a socket, says that no server answers
// there any more. A server that is shutting down closes every connection ("server exited
// unexpectedly"), and a new-session then reaches it and fails instead of starting a new
// server: only "no server running" (or no connection at all) says it is gone.
bool no_server_answers(const exec::Bounded& listed);

// How often `needle` occurs in `text`, overlapping occurrences counted.
int occurrences(std::string_view text, std::string_view needle);
// The screen `read` gives once it shows `text` `times` times, or as it reads after five
// seconds.
std::string screen_showing(const std::function<std::string()>& read, const std::string& text,
                           int times = 1);

// A seed for WholeDropHarness::start: the panes an SSH host's scan found (`facts`) in the
// core's registry and in the rows the core resolves targets from and the pages see, as a
// remote scan report leaves them.
std::function<void(core::CoreState&)> remotely_scanned(std::vector<core::RemoteSessionFact> facts);

// A Drop that began: its id and its capture's path.
struct StartedDrop {
  std::string drop_id;
  std::string capture_path;
};

// What the iTerm2 lanes of a run use in place of the system's: an osascript (a fake)
// and the permission backend the core's permission port and the lanes' automation gate
// ask.
struct Iterm2Equipment {
  std::string osascript;
  std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend;
};

// What the Ghostty lanes of a run use in place of the system's: an osascript (a fake)
// for the control program, the permission backend the core's permission port and the
// lanes ask, and the in-process read's model of the running applications and its
// Apple-event sender.
struct GhosttyEquipment {
  std::string osascript;
  std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend;
  std::shared_ptr<const platform::RunningApplications> applications;
  std::shared_ptr<platform::AppleEventSender> sender;
};

class WholeDropHarness {
 public:
  // `root` is an empty temporary folder the harness may fill; it is not removed here.
  // Every deadline of the back end lasts `slowdown` times as long as the system's own
  // (see SlowedClock), for tests that must see them met on a busy machine.
  explicit WholeDropHarness(std::filesystem::path root, int slowdown = 1);
  ~WholeDropHarness();
  WholeDropHarness(const WholeDropHarness&) = delete;
  WholeDropHarness& operator=(const WholeDropHarness&) = delete;

  // Starts a tmux server on a socket the scan lane discovers; its session "main" runs
  // `program` in a 100x30 window. Returns the socket path, or what tmux said.
  support::Result<std::string, std::string> start_discovered_server(
      const std::string& label, std::vector<std::string> program);
  // Attaches a client to `socket`'s session "main" from a pane of a second, outer tmux
  // server that the scan does not discover; waits until the client is listed.
  bool attach_client(const std::string& socket);

  // Builds the core and starts the actor, the storage worker, the router, the tmux lanes,
  // the start-up sweep and the two drivers. `seed` sees the core's state before the
  // actor runs (what a remote scan found, for one). The SSH lanes start only with
  // `start_ssh`. Fails when the data folder or the start-up sweep does.
  support::Result<void, std::string> start(
      core::Settings settings = {}, const std::function<void(core::CoreState&)>& seed = nullptr);
  // Before `start`: the run also scans, probes and acts on iTerm2 (the core's iTerm2
  // scan lane is on), and answers the core's permission port from the equipment's
  // backend. The lanes run through the harness's runner and clock.
  void use_iterm2(Iterm2Equipment equipment) { iterm2_ = std::move(equipment); }
  // Before `start`: the run scans, probes and acts on Ghostty too, and answers the core's
  // permission port from the equipment's backend (unless iTerm2 is used as well).
  void use_ghostty(GhosttyEquipment equipment) { ghostty_ = std::move(equipment); }
  // Starts the SSH probe and act lanes and the staging lane on the router's and the
  // core's queues, sharing `masters`; the staging lane reads the captures' files. Every
  // time-out they give `run` is stretched by the harness's slowdown.
  void start_ssh(std::optional<std::string> cm_dir,
                 std::shared_ptr<transports::ssh::SshMasters> masters,
                 transports::ssh::SshInputRunner run);
  // Before `start`: the detect-only lane runs too, over the machine's real process
  // table, looking hosts up among `applications`.
  void add_detect_only_lane(std::shared_ptr<const platform::RunningApplications> applications);
  // Before `start`: the cmux scan, probe and act lanes run too (the core's cmux lane is
  // on), looking for the cmux socket where `environment` says; a focus brings cmux
  // forward among `applications` (an empty model when none is given).
  void add_cmux_lane(transports::cmux::EnvironmentSource environment,
                     std::shared_ptr<platform::RunningApplications> applications = nullptr);
  // Stops the drivers and the actor; every lane then ends as its queue closes.
  void stop();

  // Stores a one-pixel PNG as a capture; the capture store's error text when it cannot.
  support::Result<capture_store::StoredCapture, std::string> add_capture();
  // Stores a capture and begins a Drop of it; why not when the core did not start one.
  support::Result<StartedDrop, std::string> begin_drop();
  // Saves a new screenshot (a one-pixel PNG) in the "Screenshots" folder of the pictures
  // folder of the harness's home and runs "Drop Latest Screenshot" as the menu runs it,
  // with the HUD window open: the Drop it began and the screenshot's path; why not when it
  // began none.
  support::Result<StartedDrop, std::string> drop_latest_screenshot();
  // Chooses `key` as the Drop's target; the core's reason when it refuses the choice.
  support::Result<void, std::string> choose_target(core::DropIntent intent,
                                                   const core::SessionKey& key,
                                                   core::DropContext context) const;
  // A page's call of `command` from the window "hud", once the back end has started,
  // and its reply.
  platform::window_shell::InvokeResult invoke(const std::string& command, support::Json args);

  const core::CoreHandle& handle() const { return *handle_; }
  // The home agent observation reads: session files and rollouts go here.
  testing::FakeAgentHome& agent_home() { return agent_home_; }
  CommandRecorder& commands() { return *commands_; }
  const std::shared_ptr<SlowedClock>& clock() const { return clock_; }
  // The current snapshot once `ready` holds for it, none after `timeout`.
  std::optional<core::AppSnapshot> wait_for(
      const std::function<bool(const core::AppSnapshot&)>& ready,
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The listed session whose key id is `id`, once a scan listed it.
  std::optional<core::SessionEntry> wait_for_session(const std::string& id) const;
  // The key of the row whose id is `id`, asking `transport` for another scan every five
  // seconds, as the rescan button does, instead of waiting out the scan schedule (a grant
  // asks for a scan at once unless the first one was still on its way); none after a minute.
  std::optional<core::SessionKey> wait_for_listed(core::Transport transport,
                                                  const std::string& id) const;
  // Confirms every pause the core raises for Drop `drop_id`, as a user would, until the
  // Drop settles; whether it did (false when it failed or never settled).
  bool settle_confirming(const std::string& drop_id) const;

  std::filesystem::path data_dir() const { return root_ / "data" / "tarnwick"; }
  std::filesystem::path cache_dir() const { return root_ / "cache" / "tarnwick"; }
  // The data file's text, empty when it does not exist.
  std::string read_data_file(const std::string& name) const;
  // "history.json" once it names the Drop `drop_id` (the history save follows the
  // settling), else its text after five seconds.
  std::string history_naming(const std::string& drop_id) const;

 private:
  // Starts the permission adapter and the iTerm2 scan, probe and act lanes on the
  // router's iTerm2 ends.
  void start_iterm2(transports::router::LaneReceiver<core::ScanRequest> scans,
                    transports::router::LaneReceiver<core::ProbeRequest> probes,
                    transports::router::LaneReceiver<core::ActRequest> acts);

  // Starts the Ghostty scan, probe and act lanes on the router's Ghostty ends.
  void start_ghostty(transports::router::LaneReceiver<core::ScanRequest> scans,
                     transports::router::LaneReceiver<core::ProbeRequest> probes,
                     transports::router::LaneReceiver<core::ActRequest> acts);
  // The permission adapter over `backend`, on the core's permission port.
  void start_permission_adapter(
      std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend);

  // The router's sshTmux ends, until start_ssh hands them to the SSH lanes.
  std::optional<transports::router::LaneReceiver<core::ProbeRequest>> ssh_probes_;
  std::optional<transports::router::LaneReceiver<core::ActRequest>> ssh_acts_;

  std::filesystem::path root_;
  std::shared_ptr<SlowedClock> clock_;
  // The shell as the storage worker and the commands see it: its data and cache folders
  // are in `root_`.
  platform::window_shell::FakeAppHandle app_;
  std::vector<std::string> servers_;
  int screenshots_ = 0;
  testing::FakeAgentHome agent_home_;
  std::shared_ptr<CommandRecorder> commands_;
  support::BlockingPool store_pool_{"whole-drop-store", 2};
  std::shared_ptr<core::SnapshotCell> snapshots_;
  core::PortQueues ports_;
  std::optional<core::CoreHandle> handle_;
  std::shared_ptr<persistence::DomainDir> dir_;
  std::shared_ptr<capture_store::CaptureStore> captures_;
  std::jthread actor_;
  std::jthread store_;
  std::jthread scan_lane_;
  std::shared_ptr<const platform::RunningApplications> detect_only_applications_;
  std::jthread detect_only_lane_;
  transports::cmux::EnvironmentSource cmux_environment_;
  std::jthread cmux_lane_;
  std::shared_ptr<platform::RunningApplications> cmux_applications_;
  std::optional<transports::cmux::CmuxInjectionLanes> cmux_lanes_;
  std::shared_ptr<transports::tmux::SocketDirectory> sockets_ =
      std::make_shared<transports::tmux::SocketDirectory>();
  std::optional<transports::tmux::InjectionLanes> tmux_lanes_;
  std::optional<transports::ssh::RemoteInjectionLanes> ssh_lanes_;
  std::jthread stage_lane_;
  std::optional<Iterm2Equipment> iterm2_;
  std::jthread permission_adapter_;
  std::jthread iterm2_scan_lane_;
  std::optional<transports::iterm2::Iterm2InjectionLanes> iterm2_lanes_;
  std::optional<GhosttyEquipment> ghostty_;
  std::jthread ghostty_scan_lane_;
  std::optional<transports::ghostty::GhosttyInjectionLanes> ghostty_lanes_;
  std::jthread scan_driver_;
  std::jthread deadline_driver_;
};

}  // namespace tarnwick::whole_drop
