// The tmux scan lane against real tmux servers on private sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/linux_process_info.hpp"
#include "src/exec/run.hpp"
#include "src/transports/tmux/act_buffer_name.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "src/transports/tmux/scan_lane.hpp"
#include "src/transports/tmux/socket_file.hpp"
#include "src/transports/tmux/socket_query.hpp"
#include "src/transports/tmux/user_socket_folder.hpp"
#include "support/test_folder.hpp"
#include "support/text.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"
#include "tests/fake_agent/fake_agent_home.hpp"
#include "tests/pid_namespace/process_in_own_pid_namespace.hpp"
#include "tests/tmux_releases/tmux_on_path.hpp"

namespace tarnwick::transports::tmux {
namespace {

using support::TestFolder;
using namespace std::chrono_literals;
using core::SocketResultKind;
using ::testing::ElementsAre;

// A run of its own: a child process that waits until the test ends it, and is reaped.
class ChildRun {
 public:
  ChildRun() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~ChildRun() { end(); }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  // The name its paste act `token` gives its buffer.
  std::string buffer_name(std::uint64_t token) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    const auto stat =
        platform::parse_proc_stat(std::string{std::istreambuf_iterator<char>(in), {}});
    EXPECT_TRUE(stat.has_value());
    return act_buffer_name({static_cast<std::uint32_t>(pid_), stat ? stat->start_ticks : 0,
                            platform::own_process_start().pid_namespace},
                           token);
  }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

class TmuxScan : public ::testing::Test {
 protected:
  ~TmuxScan() override {
    for (const auto& socket : servers_) tmux(socket, {"kill-server"});
  }

  static exec::Bounded tmux(const std::string& socket, std::vector<std::string> command) {
    std::vector<std::string> args = {"-f", "/dev/null", "-S", socket};
    args.insert(args.end(), command.begin(), command.end());
    return exec::run("tmux", args, std::nullopt, 5s);
  }

  // A server whose session "main" runs `program` in its first pane.
  std::string start_server(const std::string& path, std::vector<std::string> program = {"cat"}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<std::string> command = {"new-session", "-d", "-s", "main", "-x", "80", "-y", "24"};
    command.insert(command.end(), program.begin(), program.end());
    servers_.push_back(path);
    exec::Bounded started = tmux(path, command);
    EXPECT_TRUE(started.succeeded()) << started.stderr;
    return path;
  }

  // The path of `name` in this account's socket folder under `base`, made as tmux makes it.
  std::string user_socket(const std::string& base, const std::string& name) {
    return (make_user_socket_folder(folder_.path() / base) / name).string();
  }

  TmuxScanLane lane(
      std::optional<std::string> program = std::nullopt,
      std::shared_ptr<OwnPasteBuffers> own_buffers = std::make_shared<OwnPasteBuffers>(),
      std::shared_ptr<const support::ClockPort> clock = nullptr,
      exec::CommandRunner runner = exec::system_command_runner()) {
    return TmuxScanLane(
        clock ? std::move(clock) : clock_, directory_,
        AdapterEnv{FixedEnvironment{folder_ / "root", folder_ / "tmpdir", ::geteuid()},
                   std::move(program)},
        std::move(runner), agents::AgentObserver::from_config(home_.observer_config()),
        std::move(own_buffers));
  }

  // A clock the buffer looks of a lane wait on, moved by the test.
  static std::shared_ptr<support::FakeClock> fake_clock() {
    return std::make_shared<support::FakeClock>(std::chrono::system_clock::now(), 0s);
  }

  // One scan and its look for left buffers, its diagnostic lines kept from the output.
  static void scan_and_look(TmuxScanLane& scanner) {
    scanner.scan_once(request());
    ::testing::internal::CaptureStderr();
    scanner.delete_left_paste_buffers();
    ::testing::internal::GetCapturedStderr();
  }

  // A window of `socket`'s session "main" running `program` in `cwd`; its pane id.
  static std::string add_window(const std::string& socket, const std::string& program,
                                const std::string& cwd = "/") {
    exec::Bounded made =
        tmux(socket, {"new-window", "-d", "-P", "-F", "#{pane_id}", "-c", cwd, program});
    EXPECT_TRUE(made.succeeded()) << made.stderr;
    return std::string(support::trim_white_space(made.stdout));
  }

  // A copy of the fake agent named `name` that prints `screen` and then echoes its input;
  // a folder of its own keeps it apart from the other copies.
  std::string fake(const std::string& folder, const std::string& name, const std::string& screen,
                   bool echo = true) {
    return tarnwick::testing::install_fake_agent(folder_.path() / "bin" / folder, name,
                                                 {.stdout = screen, .echo = echo});
  }

  static std::string main_pane(const std::string& socket) {
    return std::string(support::trim_white_space(
        tmux(socket, {"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout));
  }

  // Whether the pane shows `text` within ten seconds.
  static bool shows(const std::string& socket, const std::string& pane, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
      if (tmux(socket, {"capture-pane", "-p", "-t", pane}).stdout.find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The facts of a scan by pane id.
  static std::map<std::string, core::AgentFact> agents_by_pane(core::ScanResult result) {
    std::map<std::string, core::AgentFact> agents;
    for (const auto& fact : std::move(result).into_sessions()) agents[fact.id] = fact.agent;
    return agents;
  }

  static core::ScanRequest request() {
    core::ScanRequest request;
    request.unit_budget = 2s;
    return request;
  }

  static std::vector<SocketResultKind> kinds(const core::ScanResult& result) {
    std::vector<SocketResultKind> kinds;
    for (const auto& outcome : result.outcomes) kinds.push_back(outcome.result);
    return kinds;
  }

  // The paste buffers on the server, by name.
  static std::set<std::string> buffers(const std::string& socket) {
    std::set<std::string> names;
    std::istringstream listed(tmux(socket, {"list-buffers", "-F", "#{buffer_name}"}).stdout);
    for (std::string name; std::getline(listed, name);) names.insert(name);
    return names;
  }

  // Some tests start servers as other accounts in this folder.
  TestFolder folder_{support::temp_directory_other_accounts_reach()};
  tarnwick::testing::FakeAgentHome home_{folder_.path() / "agents"};
  std::shared_ptr<support::SystemClock> clock_ = std::make_shared<support::SystemClock>();
  std::shared_ptr<SocketDirectory> directory_ = std::make_shared<SocketDirectory>();
  std::vector<std::string> servers_;
};

TEST_F(TmuxScan, ReportsFactsAndClientsInPlanOrder) {
  std::string alpha = start_server(user_socket("tmpdir", "alpha"));
  ASSERT_TRUE(tmux(alpha, {"split-window", "-d", "-t", "main", "cat"}).succeeded());
  // A pane of beta attaches a client to alpha.
  std::string beta =
      start_server(user_socket("root", "beta"), {"env", "-u", "TMUX", "tmux", "-f", "/dev/null",
                                                 "-S", alpha, "attach-session", "-t", "main"});
  for (int i = 0; i < 100 && tmux(alpha, {"list-clients"}).stdout.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
  }

  TmuxScanLane scanner = lane();
  core::ScanRequest scan = request();
  scan.epoch = 4;
  core::ScanResult result = scanner.scan_once(scan);

  EXPECT_THAT(kinds(result), ElementsAre(SocketResultKind::Listed, SocketResultKind::Listed));
  EXPECT_EQ(result.outcomes[0].socket, core::SocketRef::from_path(alpha));
  EXPECT_EQ(result.outcomes[1].socket, core::SocketRef::from_path(beta));
  EXPECT_EQ(result.socket_count, 2u);
  EXPECT_EQ(result.epoch, 4u);
  EXPECT_EQ(result.failure, std::nullopt);

  ASSERT_TRUE(result.tmux_clients.has_value());
  const auto* alpha_clients = result.tmux_clients->clients_on(alpha);
  ASSERT_NE(alpha_clients, nullptr);
  ASSERT_EQ(alpha_clients->size(), 1u);
  EXPECT_TRUE(alpha_clients->at(0).tty.starts_with("/dev/"));
  EXPECT_EQ(alpha_clients->at(0).session_id, "$0");
  EXPECT_EQ(alpha_clients->at(0).session_name, "main");
  ASSERT_NE(result.tmux_clients->clients_on(beta), nullptr);
  EXPECT_TRUE(result.tmux_clients->clients_on(beta)->empty());

  auto facts = std::move(result).into_sessions();
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].socket.label, "alpha");
  EXPECT_EQ(facts[1].socket.label, "alpha");
  EXPECT_EQ(facts[2].socket.label, "beta");
  EXPECT_EQ(facts[0].current_command, "cat");
  EXPECT_EQ(facts[0].title, "main");
  EXPECT_EQ(facts[0].tmux_session, "$0");
  EXPECT_EQ(facts[0].server_version, tarnwick::testing::tmux_on_path_version());
  EXPECT_TRUE(facts[0].instance.has_value());
  EXPECT_TRUE(facts[0].pid.has_value());
  EXPECT_EQ(directory_->resolve("tmux:alpha:" + facts[0].id), (ResolvedPane{alpha, facts[0].id}));
}

// A run killed while tmux held its paste left the buffer, with the prompt's text in it, on
// the user's server. A later run deletes it at its first look at the server, however
// young it is, and leaves alone the buffer of a run that still runs (one on another data
// folder, mid-paste) and every buffer that is no run's; once that run is killed too, its
// buffer goes at the server's next look.
TEST_F(TmuxScan, APasteBufferOfARunThatNoLongerRunsIsDeletedAndALivingRunsStays) {
  const std::string socket = start_server(user_socket("tmpdir", "default"));
  ChildRun ended;
  ChildRun living;
  const std::string of_ended = ended.buffer_name(3);
  const std::string of_living = living.buffer_name(3);
  ended.end();
  const std::set<std::string> no_runs = {"notes", "tarnwick-note", "tarnwick-port-request-3"};
  for (const auto& name : {of_ended, of_living, std::string("notes"), std::string("tarnwick-note"),
                           std::string("tarnwick-port-request-3")}) {
    ASSERT_TRUE(tmux(socket, {"set-buffer", "-b", name, "text of the prompt"}).succeeded());
  }
  const auto clock = fake_clock();
  TmuxScanLane scanner = lane(std::nullopt, std::make_shared<OwnPasteBuffers>(), clock);
  std::set<std::string> left = no_runs;
  left.insert(of_living);
  scanner.scan_once(request());
  ::testing::internal::CaptureStderr();
  scanner.delete_left_paste_buffers();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("deleted the paste buffer " + of_ended));
  EXPECT_EQ(buffers(socket), left);

  living.end();
  clock->advance(TmuxScanLane::kLeftBufferLookPeriod);
  scan_and_look(scanner);
  EXPECT_EQ(buffers(socket), no_runs);
}

// Two runs on one server: this one had looked at the server and found no other run's
// buffer when the other run was killed mid-paste, leaving its buffer (the prompt's text,
// which `prefix ]` would paste) on the server. It stayed while this run went on, until a
// new run started. Now it is gone within a minute of this run's scans (every 2 s, as with
// a few servers), each look at the buffers one tmux call, a few a minute, not one a scan.
TEST_F(TmuxScan, AKilledRunsBufferIsGoneWithinAMinuteWhileAnotherRunGoesOn) {
  const std::string socket = start_server(user_socket("tmpdir", "default"));
  const auto clock = fake_clock();
  std::atomic<int> buffer_lists{0};
  const exec::CommandRunner real = exec::system_command_runner();
  TmuxScanLane scanner =
      lane(std::nullopt, std::make_shared<OwnPasteBuffers>(), clock,
           [&](const std::string& program, const std::vector<std::string>& args,
               std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
             if (std::find(args.begin(), args.end(), "list-buffers") != args.end()) ++buffer_lists;
             return real(program, args, input, timeout);
           });
  scan_and_look(scanner);
  ASSERT_EQ(buffer_lists, 1);

  ChildRun killed;
  const std::string name = killed.buffer_name(5);
  ASSERT_TRUE(tmux(socket, {"set-buffer", "-b", name, "Analyze this screenshot"}).succeeded());
  killed.end();
  std::optional<std::chrono::seconds> gone_after;
  for (std::chrono::seconds waited{2}; waited <= 60s; waited += 2s) {
    clock->advance(2s);
    scan_and_look(scanner);
    if (!gone_after && !buffers(socket).contains(name)) gone_after = waited;
  }
  ASSERT_TRUE(gone_after.has_value()) << "the killed run's buffer stayed a minute";
  EXPECT_LE(*gone_after, 60s);
  // 31 scans in the minute; the buffers looked at on the first and every 20 s after.
  EXPECT_LE(buffer_lists, 4);
}

// A run in a container that shares the server runs as pid 1 of its pid namespace, and pid 1
// here is another process: its buffer was deleted as left by an ended run, mid-paste. It
// stays, under its name and under the name without the namespace that runs before gave,
// while the buffer of an ended run of this namespace goes at the same look. Once the
// container ends, a run that sees every process of the machine deletes its buffers too.
TEST_F(TmuxScan, APasteBufferOfALiveRunInAnotherPidNamespaceStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a pid namespace needs root";
  const std::string socket = start_server(user_socket("tmpdir", "default"));
  testing::ProcessInOwnPidNamespace container;
  ASSERT_TRUE(container.made());
  const platform::ProcessStart first = container.as_seen_inside();
  ASSERT_NE(first.pid_namespace, platform::own_process_start().pid_namespace);
  const std::string named = act_buffer_name(first, 3);
  const std::string unnamed = act_buffer_name({first.pid, first.start_ticks, std::nullopt}, 3);
  ASSERT_NE(named, unnamed);
  ChildRun ended;
  const std::string of_ended = ended.buffer_name(3);
  ended.end();
  for (const auto& name : {named, unnamed, of_ended}) {
    ASSERT_TRUE(tmux(socket, {"set-buffer", "-b", name, "text of the prompt"}).succeeded());
  }
  const auto clock = fake_clock();
  TmuxScanLane scanner = lane(std::nullopt, std::make_shared<OwnPasteBuffers>(), clock);
  scan_and_look(scanner);
  EXPECT_EQ(buffers(socket), (std::set<std::string>{named, unnamed}));

  container.end();
  clock->advance(TmuxScanLane::kLeftBufferLookPeriod);
  scan_and_look(scanner);
  if (platform::own_process_start().pid_namespace == 4026531836u) {
    EXPECT_EQ(buffers(socket), std::set<std::string>());
  } else {
    EXPECT_EQ(buffers(socket), (std::set<std::string>{named, unnamed}));
  }
}

// A paste whose buffer deletion timed out on a busy machine left the prompt on the user's
// buffer stack, where the next `prefix ]` would paste it. The scan lane had already looked
// at that server for left buffers in this run; it deletes the buffer at the server's next
// scan all the same.
TEST_F(TmuxScan, APasteBufferWhoseDeletionTimedOutIsDeletedAtTheServersNextScan) {
  const std::string socket = start_server(user_socket("tmpdir", "default"));
  const auto own_buffers = std::make_shared<OwnPasteBuffers>();
  TmuxScanLane scanner = lane(std::nullopt, own_buffers);
  scanner.scan_once(request());
  scanner.delete_left_paste_buffers();

  const exec::CommandRunner real = exec::system_command_runner();
  const PaneInjector busy(
      std::make_shared<const std::string>("tmux"), clock_,
      [real](const std::string& program, const std::vector<std::string>& args,
             std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
        // The deletion does not reach tmux in time.
        if (args.size() > 4 && args[4] == "delete-buffer") {
          return exec::Bounded{"", "", {}, timeout, exec::TimedOut{}};
        }
        return real(program, args, input, timeout);
      },
      DesktopServices::linux_defaults(), own_buffers);
  const std::string name = busy.act_buffer_name(12);
  ::testing::internal::CaptureStderr();
  busy.paste(TmuxTarget{socket, main_pane(socket)}, name, "Analyze this screenshot");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(buffers(socket).contains(name));

  scanner.scan_once(request());
  ::testing::internal::CaptureStderr();
  scanner.delete_left_paste_buffers();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("deleted the paste buffer " + name));
  EXPECT_EQ(buffers(socket), std::set<std::string>());
}

// Forty servers, each with a session, all listed by one scan with the real budget of a
// scan unit, asked a few at a time: started all at once on a busy machine, most of them
// missed the budget and their sessions were missing from the list.
TEST_F(TmuxScan, EveryOneOfManyServersIsListedInOneScan) {
  constexpr int kServers = 40;
  std::vector<std::string> sockets;
  for (int i = 0; i < kServers; ++i) {
    sockets.push_back(start_server(user_socket("tmpdir", "many-" + std::to_string(i))));
  }
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  const exec::CommandRunner real = exec::system_command_runner();
  TmuxScanLane scanner(
      clock_, directory_,
      AdapterEnv{FixedEnvironment{folder_ / "root", folder_ / "tmpdir", ::geteuid()}, std::nullopt},
      [&](const std::string& program, const std::vector<std::string>& args,
          std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
        const int now = ++running;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        exec::Bounded run = real(program, args, input, timeout);
        --running;
        return run;
      },
      agents::AgentObserver::from_config(home_.observer_config()));
  core::ScanRequest scan = request();
  scan.unit_budget = 800ms;
  core::ScanResult result = scanner.scan_once(scan);
  EXPECT_EQ(result.socket_count, static_cast<std::size_t>(kServers));
  EXPECT_EQ(kinds(result), std::vector<SocketResultKind>(kServers, SocketResultKind::Listed));
  EXPECT_EQ(std::move(result).into_sessions().size(), static_cast<std::size_t>(kServers));
  EXPECT_LE(most.load(), static_cast<int>(kQueriesInFlight));
}

TEST_F(TmuxScan, StaleSocketIsAskedAgainAfterFiveSuppressedScans) {
  std::string live = start_server(user_socket("root", "live"));
  std::string stale = user_socket("tmpdir", "stale");
  ASSERT_TRUE(make_socket_file(stale));

  TmuxScanLane scanner = lane();
  core::ScanResult first = scanner.scan_once(request());
  EXPECT_THAT(kinds(first), ElementsAre(SocketResultKind::NoServer, SocketResultKind::Listed));
  for (int scan = 0; scan < 5; ++scan) {
    core::ScanResult later = scanner.scan_once(request());
    ASSERT_EQ(later.outcomes.size(), 2u);
    EXPECT_EQ(later.outcomes[0].result, SocketResultKind::Skipped);
    EXPECT_FALSE(later.outcomes[0].last_refused_for_permission);
    EXPECT_EQ(later.outcomes[1].result, SocketResultKind::Listed);
    EXPECT_EQ(later.socket_count, 1u);
  }
  EXPECT_THAT(kinds(scanner.scan_once(request())),
              ElementsAre(SocketResultKind::NoServer, SocketResultKind::Listed));
}

TEST_F(TmuxScan, ConfiguredEntriesThatCannotBeSocketsGetTheirOutcomes) {
  std::string plain = folder_.write("plain-file");
  core::ScanRequest scan = request();
  scan.socket_paths = {plain, "relative/sock"};
  core::ScanResult result = lane().scan_once(scan);
  ASSERT_EQ(result.outcomes.size(), 2u);
  EXPECT_EQ(result.outcomes[0],
            (core::SocketOutcome{core::SocketRef::from_path(plain), SocketResultKind::Failed,
                                 "not a socket", false}));
  EXPECT_EQ(result.outcomes[1],
            (core::SocketOutcome{core::SocketRef::from_path("relative/sock"),
                                 SocketResultKind::Failed, "not an absolute path", false}));
  EXPECT_TRUE(std::move(result).into_sessions().empty());
}

TEST_F(TmuxScan, MissingTmuxProgramFailsTheScanOnlyWhenASocketIsAsked) {
  TmuxScanLane scanner = lane(folder_ / "no-such-tmux");
  core::ScanResult nothing_planned = scanner.scan_once(request());
  EXPECT_EQ(nothing_planned.failure, std::nullopt);
  EXPECT_TRUE(nothing_planned.outcomes.empty());
  EXPECT_TRUE(nothing_planned.tmux_clients.has_value());

  ASSERT_TRUE(make_socket_file(user_socket("root", "leftover")));
  core::ScanResult missing = scanner.scan_once(request());
  EXPECT_EQ(missing.failure, core::ScanFailure::ExecutableMissing);
  EXPECT_TRUE(missing.outcomes.empty());
  EXPECT_EQ(missing.socket_count, 0u);
  EXPECT_FALSE(missing.tmux_clients.has_value());
  EXPECT_TRUE(std::move(missing).into_sessions().empty());
}

TEST_F(TmuxScan, RefusedConnectionFromAFakeTmuxIsSuppressed) {
  std::string fake = folder_.write("fake-tmux",
                                   "#!/bin/sh\n"
                                   "echo \"error connecting to $4 (Permission denied)\" >&2\n"
                                   "echo called >> \"$0.calls\"\n"
                                   "exit 1\n",
                                   std::filesystem::perms::owner_all);
  ASSERT_TRUE(make_socket_file(user_socket("root", "locked")));
  TmuxScanLane scanner = lane(fake);
  EXPECT_THAT(kinds(scanner.scan_once(request())), ElementsAre(SocketResultKind::PermissionDenied));
  core::ScanResult later = scanner.scan_once(request());
  ASSERT_EQ(later.outcomes.size(), 1u);
  EXPECT_EQ(later.outcomes[0].result, SocketResultKind::Skipped);
  EXPECT_TRUE(later.outcomes[0].last_refused_for_permission);
  std::ifstream calls(fake + ".calls");
  std::string all((std::istreambuf_iterator<char>(calls)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "called\n");
}

constexpr const char* kSpinnerScreen = "\x1b[33m✻\x1b[0m Thinking… (4s · esc to interrupt)\n";
constexpr const char* kQuestionScreen =
    "Do you want to \x1b[1mproceed\x1b[0m?\n❯ 1. Yes\n  2. No\n\nEsc to cancel\n";
constexpr const char* kPromptScreen = "\x1b[2m────────\x1b[0m\n❯ \n";

TEST_F(TmuxScan, RecognisesTheAgentOfEachPane) {
  using core::AgentFact;
  using core::AgentKind;
  using core::AgentStatus;
  const std::string spinner = fake("spinner", "claude", kSpinnerScreen);
  std::string socket = start_server(user_socket("tmpdir", "agents"), {spinner});
  ASSERT_TRUE(tmux(socket, {"set-option", "-g", "remain-on-exit", "on"}).succeeded());
  const std::string busy = main_pane(socket);

  const std::string asking = add_window(socket, fake("question", "claude", kQuestionScreen));
  const std::string idle_claude = fake("idle", "claude", kPromptScreen);
  const std::string idle = add_window(socket, idle_claude);
  const std::string work = folder_ / "codex-work";
  std::filesystem::create_directories(work);
  const std::string codex = add_window(socket, fake("codex", "codex", kPromptScreen), work);
  const std::string grok = add_window(socket, fake("grok", "grok", kPromptScreen));
  const std::string ssh = add_window(socket, fake("ssh", "ssh", "remote$ "));
  const std::string dead = add_window(socket, fake("gone", "claude", kPromptScreen, false));

  // Claude Code's own record of the idle pane, and Codex's rollout of a running task.
  auto idle_pid = tarnwick::testing::wait_for_fake_agent(idle_claude, 10s);
  ASSERT_TRUE(idle_pid.has_value());
  const std::string label = std::string(support::trim_white_space(
      tmux(socket, {"display-message", "-p", "-t", idle, "#{session_name}:#{window_id}.#{pane_id}"})
          .stdout));
  ASSERT_TRUE(home_.write_claude_session(*idle_pid, "idle", label));
  home_.write_codex_rollout(work, "task_started");
  const std::pair<std::string, std::string> shown[] = {
      {busy, "Thinking"}, {asking, "Esc to cancel"}, {idle, "❯"}, {codex, "❯"},
      {grok, "❯"},        {ssh, "remote$"}};
  for (const auto& [pane, text] : shown) ASSERT_TRUE(shows(socket, pane, text)) << pane;
  for (int i = 0;
       i < 500 &&
       tmux(socket, {"display-message", "-p", "-t", dead, "#{pane_dead}"}).stdout != "1\n";
       ++i) {
    std::this_thread::sleep_for(20ms);
  }

  auto agents = agents_by_pane(lane().scan_once(request()));
  EXPECT_EQ(agents[busy], (AgentFact{false, AgentKind::ClaudeCode, AgentStatus::Busy, 7}));
  EXPECT_EQ(agents[asking], (AgentFact{false, AgentKind::ClaudeCode, AgentStatus::Waiting, 5}));
  EXPECT_EQ(agents[idle], (AgentFact{false, AgentKind::ClaudeCode, AgentStatus::Ready, 6}));
  EXPECT_EQ(agents[codex], (AgentFact{false, AgentKind::Codex, AgentStatus::Busy, 6}));
  EXPECT_EQ(agents[grok], (AgentFact{false, AgentKind::Grok, AgentStatus::Unknown, 0}));
  EXPECT_EQ(agents[ssh], (AgentFact{true, AgentKind::Unknown, AgentStatus::Unknown, 1}));
  EXPECT_EQ(agents[dead], (AgentFact{false, AgentKind::Unknown, AgentStatus::Unknown, 2}));
}

TEST_F(TmuxScan, CapturesEightPanesAPass) {
  std::vector<std::string> programs;
  for (int i = 0; i < 10; ++i) {
    programs.push_back(fake("claude-" + std::to_string(i), "claude", kPromptScreen));
  }
  std::string socket = start_server(user_socket("tmpdir", "ten"), {programs[0]});
  std::vector<std::string> panes = {main_pane(socket)};
  for (int i = 1; i < 10; ++i) panes.push_back(add_window(socket, programs[i]));
  for (const auto& pane : panes) ASSERT_TRUE(shows(socket, pane, "❯")) << pane;

  auto agents = agents_by_pane(lane().scan_once(request()));
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const core::AgentFact& agent = agents[panes[i]];
    EXPECT_EQ(agent.kind, core::AgentKind::ClaudeCode) << i;
    // Captured panes are classified (basis 4 and up); the last two are past the limit.
    EXPECT_EQ(agent.basis >= 4, i < 8) << i;
    if (i >= 8) {
      EXPECT_EQ(agent.status, core::AgentStatus::Unknown);
    }
  }
}

// Two accounts with no login: the user (nobody) and a squatter (an id with no name).
// They run the tmux the test runs, from a folder they can reach.
constexpr uid_t kUser = 65534;
constexpr uid_t kSquatter = 65533;

// The PATH of those accounts: `tmux_folder`, when given, before the system's folders.
std::string on_path(const std::string& tmux_folder) {
  return tmux_folder.empty() ? "/usr/bin:/bin" : tmux_folder + ":/usr/bin:/bin";
}

// `command` run as `uid`, with an environment of its own whose PATH starts with
// `tmux_folder` (the tmux the test runs, see tmux_for_other_accounts) when it is given.
exec::Bounded as_account(uid_t uid, const std::string& tmux_folder,
                         std::vector<std::string> command) {
  std::vector<std::string> args = {"--reuid=" + std::to_string(uid),
                                   "--regid=" + std::to_string(uid), "--clear-groups", "env", "-i",
                                   "PATH=" + on_path(tmux_folder),
                                   // nobody's login shell would end every pane at once.
                                   "SHELL=/bin/sh"};
  args.insert(args.end(), command.begin(), command.end());
  return exec::run("setpriv", args, std::nullopt, 10s);
}

// A tmux command on `socket`, as `uid`.
exec::Bounded tmux_as(uid_t uid, const std::string& tmux_folder, const std::string& socket,
                      std::vector<std::string> command) {
  std::vector<std::string> args = {"tmux", "-f", "/dev/null", "-S", socket};
  args.insert(args.end(), command.begin(), command.end());
  return as_account(uid, tmux_folder, args);
}

// A folder for `uid` with `mode`.
void give_folder(const std::string& path, uid_t uid, std::filesystem::perms mode) {
  std::filesystem::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), uid, uid), 0);
  std::filesystem::permissions(path, mode);
}

// Another account got to the user's socket folder under the socket root first: it owns
// it, runs a server in it that lets the user in through a socket anyone may open, and
// hard-links that socket into the user's own folder under TMUX_TMPDIR. tmux's own client
// refuses that folder; the scan, running as the user, lists only the user's own server,
// under the label it has without the squatter.
TEST_F(TmuxScan, AnotherAccountsServerInTheUsersSocketFoldersIsNotListed) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting servers as two other accounts needs root";
  std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
  const std::string own_folder = folder_ / ("tmpdir/tmux-" + std::to_string(kUser));
  const std::string squat_folder = folder_ / ("root/tmux-" + std::to_string(kUser));
  give_folder(folder_ / "tmpdir", 0, std::filesystem::perms(0755));
  give_folder(own_folder, kUser, std::filesystem::perms::owner_all);
  give_folder(folder_ / "root", 0, std::filesystem::perms(0755));
  give_folder(squat_folder, kSquatter, std::filesystem::perms(0755));
  const std::optional<std::string> tmux_folder =
      testing::tmux_for_other_accounts(folder_.path(), TARNWICK_TMUX_RELEASES_SCRIPT);
  ASSERT_TRUE(tmux_folder.has_value())
      << "the tmux release could not be placed in " << folder_.path();

  const std::string own = own_folder + "/default";
  const std::string squat = squat_folder + "/default";
  servers_.push_back(own);
  servers_.push_back(squat);
  for (auto [uid, socket, session] :
       {std::tuple{kUser, own, "main"}, std::tuple{kSquatter, squat, "squat"}}) {
    exec::Bounded started =
        tmux_as(uid, *tmux_folder, socket,
                {"new-session", "-d", "-s", session, "-c", "/", "-x", "80", "-y", "24", "cat"});
    ASSERT_TRUE(started.succeeded()) << started.stderr;
  }
  // tmux 3.3 and later also ask the server who may connect; before, the socket's mode
  // alone decides.
  const std::string version = tarnwick::testing::tmux_on_path_version();
  if (!version.starts_with("3.1") && !version.starts_with("3.2")) {
    exec::Bounded granted =
        tmux_as(kSquatter, *tmux_folder, squat, {"server-access", "-a", "nobody"});
    ASSERT_TRUE(granted.succeeded()) << granted.stderr;
  }
  ASSERT_TRUE(as_account(kSquatter, *tmux_folder, {"chmod", "777", squat}).succeeded());
  const std::string hard_link = own_folder + "/squat";
  ASSERT_EQ(::link(squat.c_str(), hard_link.c_str()), 0);
  // The user could reach the squatter's server; the user's own tmux refuses the folder.
  ASSERT_THAT(tmux_as(kUser, *tmux_folder, squat, {"list-sessions"}).stdout,
              ::testing::HasSubstr("squat"));
  exec::Bounded own_ls =
      as_account(kUser, *tmux_folder, {"TMUX_TMPDIR=" + folder_ / "root", "tmux", "list-sessions"});
  // (tmux 3.1 words it as a folder it could not make.)
  EXPECT_THAT(own_ls.stderr,
              ::testing::AnyOf(::testing::HasSubstr("has unsafe permissions"),
                               ::testing::HasSubstr("error creating " + squat_folder +
                                                    " (Permission denied)")));

  exec::CommandRunner as_user = [path = on_path(*tmux_folder)](
                                   const std::string& program, const std::vector<std::string>& args,
                                   std::optional<std::string_view> input,
                                   std::chrono::nanoseconds timeout) {
    std::vector<std::string> wrapped = {"--reuid=" + std::to_string(kUser),
                                        "--regid=" + std::to_string(kUser), "--clear-groups",
                                        "env", "PATH=" + path, program};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return exec::run("setpriv", wrapped, input, timeout);
  };
  TmuxScanLane scanner(
      clock_, directory_,
      AdapterEnv{FixedEnvironment{folder_ / "root", folder_ / "tmpdir", kUser}, "tmux"}, as_user,
      agents::AgentObserver::from_config(home_.observer_config()));
  ::testing::internal::CaptureStderr();
  core::ScanResult result = scanner.scan_once(request());
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_THAT(kinds(result), ElementsAre(SocketResultKind::Listed));
  auto facts = std::move(result).into_sessions();
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].title, "main");
  EXPECT_EQ(facts[0].socket, (core::SocketRef{own, "default"}));
  auto resolved = directory_->resolve("tmux:default:" + facts[0].id);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->socket_path, own);
  EXPECT_THAT(said, ::testing::HasSubstr(squat_folder + " belongs to another account"));
  EXPECT_THAT(said, ::testing::HasSubstr(hard_link + " belongs to another account"));
}

}  // namespace
}  // namespace tarnwick::transports::tmux
