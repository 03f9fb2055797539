// The detect-only scan over the machine's real process table: fake agents in a tmux
// pane, under `script` outside tmux, in the background and the foreground of one
// terminal, and with no terminal at all; one of another account, which is not the user's;
// and hosts read from the running-application model.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/linux_process_info.hpp"
#include "platform/running_applications.hpp"
#include "src/agents/process_probe.hpp"
#include "src/transports/detect_only/scan_lane.hpp"
#include "src/transports/detect_only/scan_once.hpp"
#include "support/test_folder.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"

extern char** environ;

namespace tarnwick::transports::detect_only {
namespace {

using namespace std::chrono_literals;

// Generous: every program must start on a machine whose every core is busy.
constexpr auto kStartWait = 20000ms;
const testing::FakeAgentReply kStaysUp{"", false, 120.0, 0};

// Runs a program to its end (setsid -f returns at once, leaving its child behind).
void run_to_end(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  ::waitpid(pid, nullptr, 0);
}

class DetectOnlyProcesses : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t pid : started_) ::kill(pid, SIGTERM);
    if (!tmux_socket_.empty()) {
      run_to_end({"/usr/bin/tmux", "-f", "/dev/null", "-S", tmux_socket_, "kill-server"});
    }
  }

  // A fake agent called `name` in a folder of its own; its path.
  std::string agent(const std::string& folder, const std::string& name) {
    return testing::install_fake_agent(folder_.path() / folder, name, kStaysUp);
  }

  pid_t wait_for(const std::string& path) {
    auto pid = testing::wait_for_fake_agent(path, kStartWait);
    EXPECT_TRUE(pid.has_value()) << path;
    if (pid) started_.push_back(*pid);
    return pid.value_or(-1);
  }

  // `command` in a new tmux server's only pane.
  void in_tmux(const std::string& command) {
    tmux_socket_ = (folder_.path() / "tmux.sock").string();
    run_to_end(
        {"/usr/bin/tmux", "-f", "/dev/null", "-S", tmux_socket_, "new-session", "-d", command});
  }

  // `command` on a terminal of its own made by `script`, away from this test's
  // ancestry (reparented), so that no tmux above the test can host it.
  void under_script(const std::string& command) {
    EXPECT_TRUE(testing::start_on_own_terminal(command));
  }

  core::ScanResult scan(ProcessReads& reads, agents::ProcessProbe probe = {}) {
    const support::SystemClock clock;
    return scan_once(9, probe, reads, clock);
  }

  static const core::SessionFact* fact_of(const core::ScanResult& result, pid_t pid) {
    const auto& facts = std::get<std::vector<core::SessionFact>>(result.sessions);
    auto found = std::find_if(facts.begin(), facts.end(), [pid](const core::SessionFact& fact) {
      return fact.pid == static_cast<std::uint32_t>(pid);
    });
    return found == facts.end() ? nullptr : &*found;
  }

  // A test runs another account's program from this folder.
  support::TestFolder folder_{support::temp_directory_other_accounts_reach()};
  std::vector<pid_t> started_;
  std::string tmux_socket_;
};

LiveReads live_reads(std::shared_ptr<platform::InProcessApplications> applications =
                         std::make_shared<platform::InProcessApplications>()) {
  return LiveReads(std::move(applications), std::make_unique<platform::LinuxProcessInfo>());
}

TEST_F(DetectOnlyProcesses, AgentsInAndOutsideTmuxAreListedOncePerTerminal) {
  const std::string in_pane = agent("pane", "claude");
  in_tmux(in_pane);
  const std::string outside = agent("outside", "codex");
  under_script(outside);
  const std::string behind = agent("behind", "claude");
  const std::string in_front = agent("front", "claude");
  // With job control the background agent gets a group of its own, and is the older.
  under_script("sh -c 'set -m; " + behind + " & sleep 0.2; " + in_front + "'");
  const std::string detached = agent("detached", "claude");
  run_to_end({"/usr/bin/setsid", "-f", detached});

  const pid_t pane_pid = wait_for(in_pane);
  const pid_t outside_pid = wait_for(outside);
  const pid_t behind_pid = wait_for(behind);
  const pid_t front_pid = wait_for(in_front);
  const pid_t detached_pid = wait_for(detached);
  ASSERT_LT(behind_pid, front_pid);

  LiveReads reads = live_reads();
  const core::ScanResult result = scan(reads);
  ASSERT_EQ(result.outcomes.size(), 1u);
  EXPECT_EQ(result.outcomes[0].result, core::SocketResultKind::Listed);
  EXPECT_EQ(result.transport, core::Transport::DetectOnly);

  const core::SessionFact* pane = fact_of(result, pane_pid);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->title, "tmux");
  EXPECT_EQ(pane->socket.label, "tmux");
  EXPECT_EQ(pane->socket.path, "detect-only://" + *pane->tty);
  EXPECT_TRUE(pane->tty->starts_with("pts/"));
  EXPECT_EQ(pane->id, *pane->tty);
  EXPECT_EQ(pane->current_command, "claude");
  EXPECT_EQ(pane->agent.kind, core::AgentKind::ClaudeCode);
  ASSERT_TRUE(pane->instance.has_value());
  EXPECT_EQ(pane->instance->pid, static_cast<std::uint32_t>(pane_pid));
  EXPECT_FALSE(pane->cwd.empty());

  const core::SessionFact* codex = fact_of(result, outside_pid);
  ASSERT_NE(codex, nullptr);
  EXPECT_EQ(codex->title, "Unknown terminal");
  EXPECT_EQ(codex->socket.label, "unknown");
  EXPECT_EQ(codex->agent.kind, core::AgentKind::Codex);

  // One terminal, two agents: the one in front is listed.
  EXPECT_NE(fact_of(result, front_pid), nullptr);
  EXPECT_EQ(fact_of(result, behind_pid), nullptr);
  // No controlling terminal: never listed.
  EXPECT_EQ(fact_of(result, detached_pid), nullptr);

  const auto& facts = std::get<std::vector<core::SessionFact>>(result.sessions);
  EXPECT_TRUE(std::is_sorted(facts.begin(), facts.end(), [](const auto& a, const auto& b) {
    return *a.tty < *b.tty;  // byte order
  }));
  for (std::size_t n = 1; n < facts.size(); ++n) EXPECT_NE(facts[n - 1].tty, facts[n].tty);
}

TEST_F(DetectOnlyProcesses, TheHostIsAnAcceptedApplicationAboveTheAgent) {
  const std::string outside = agent("outside", "codex");
  under_script(outside);
  const pid_t codex_pid = wait_for(outside);
  platform::LinuxProcessInfo processes;
  processes.refresh_all();
  // `script` is the terminal here, two or three steps above the agent.
  std::optional<std::uint32_t> terminal;
  for (auto pid = processes.process(static_cast<std::uint32_t>(codex_pid))->parent; pid;) {
    auto process = processes.process(*pid);
    if (!process) break;
    if (process->name == "script") {
      terminal = *pid;
      break;
    }
    pid = process->parent;
  }
  ASSERT_TRUE(terminal.has_value());

  struct Case {
    const char* identifier;
    const char* path;
    platform::ActivationPolicy policy;
    const char* title;
    const char* why;
  };
  const Case cases[] = {
      {"org.example.term", "/opt/example", platform::ActivationPolicy::Regular, "Example Term",
       "an ordinary application"},
      {"org.example.term", "/opt/Example.app/Contents/Helpers", platform::ActivationPolicy::Regular,
       "Unknown terminal", "a helper inside a bundle"},
      {"org.example.term.helper", "/opt/example", platform::ActivationPolicy::Regular,
       "Unknown terminal", "a helper identifier"},
      {"org.example.term", "/opt/example", platform::ActivationPolicy::Prohibited,
       "Unknown terminal", "a background-only process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto applications = std::make_shared<platform::InProcessApplications>();
    platform::RunningApplication application;
    application.pid = static_cast<std::int32_t>(*terminal);
    application.bundle_identifier = c.identifier;
    application.localized_name = "Example Term";
    application.bundle_path = c.path;
    application.activation_policy = c.policy;
    applications->add(application);
    LiveReads reads = live_reads(applications);
    const core::ScanResult result = scan(reads);
    const core::SessionFact* fact = fact_of(result, codex_pid);
    ASSERT_NE(fact, nullptr);
    EXPECT_EQ(fact->title, c.title);
  }
}

// A claude of another account on this machine is theirs: it is no session of the user's.
TEST_F(DetectOnlyProcesses, AnAgentOfAnotherUserIsNotListed) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  // A claude that the other account can run, on a terminal of its own.
  const std::filesystem::path theirs = folder_.path() / "theirs";
  std::filesystem::create_directories(theirs);
  std::filesystem::copy_file("/bin/sleep", theirs / "claude");
  for (const auto& path : {folder_.path(), theirs, theirs / "claude"}) {
    std::filesystem::permissions(
        path, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
  }
  run_to_end({"/usr/bin/setsid", "-f", "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
              "--clear-groups", "/usr/bin/script", "-qfc", (theirs / "claude").string() + " 120",
              "/dev/null"});
  const std::string mine = agent("mine", "claude");
  under_script(mine);
  const pid_t my_pid = wait_for(mine);

  // Their claude, once it runs.
  pid_t their_pid = -1;
  for (auto until = std::chrono::steady_clock::now() + kStartWait;
       their_pid < 0 && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(20ms)) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::error_code error;
      auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
      if (!error && exe == theirs / "claude") their_pid = std::stoi(entry.path().filename());
    }
  }
  ASSERT_GT(their_pid, 0) << "the other account's claude never started";
  started_.push_back(their_pid);

  LiveReads reads = live_reads();
  const core::ScanResult result = scan(reads);
  EXPECT_NE(fact_of(result, my_pid), nullptr);
  EXPECT_EQ(fact_of(result, their_pid), nullptr);
}

}  // namespace
}  // namespace tarnwick::transports::detect_only
