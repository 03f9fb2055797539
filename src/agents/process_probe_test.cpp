// The process-table probe over the real table, with fake agents running under shells this
// test starts, and over tables a test gives.
#include "src/agents/process_probe.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "src/agents/observe_pane.hpp"
#include "src/exec/run.hpp"
#include "support/test_folder.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"

namespace tarnwick::agents {
namespace {

using namespace std::chrono_literals;
using core::AgentKind;
using tarnwick::testing::FakeAgentReply;
using tarnwick::testing::install_fake_agent;
using tarnwick::testing::wait_for_fake_agent;

// A shell that runs one program in the background and waits for it, so that the shell
// stays the program's parent; it ends once the program does.
class ShellRunning {
 public:
  // The program's path is the shell's $0, so "$0.shell" is the same file as pid_file_. The shell
  // writes its own pid there before it starts the program, so the file is filled by the time the
  // program is up.
  explicit ShellRunning(const std::string& program)
      : pid_file_(program + ".shell"), thread_([this, program] {
          (void)exec::run("/bin/sh", {"-c", "echo $$ >\"$0.shell\"; \"$0\" & wait", program},
                          std::nullopt, 60s);
        }) {
    program_pid_ = wait_for_fake_agent(program, 10s);
    std::ifstream(pid_file_) >> shell_pid_;
  }
  // Killing the program lets the shell's `wait` return and so ends exec::run. Without it, the join
  // of the thread would last until the program stopped by itself.
  ~ShellRunning() {
    if (program_pid_) ::kill(*program_pid_, SIGKILL);
  }

  std::uint32_t shell_pid() const { return shell_pid_; }
  std::optional<std::uint32_t> program_pid() const {
    if (!program_pid_) return std::nullopt;
    return static_cast<std::uint32_t>(*program_pid_);
  }

 private:
  std::string pid_file_;
  std::uint32_t shell_pid_ = 0;
  std::optional<pid_t> program_pid_;
  // Declared last, so it is destroyed, and thereby joined, before the other members.
  std::jthread thread_;
};

// All three programs must be up before the one snapshot is taken, and must outlive it; hence the
// long sleep, which the destructors cut short.
TEST(ProcessProbe, TheRealTableWalksFromEachShellToItsAgent) {
  support::TestFolder folder;
  FakeAgentReply stays{.sleep_seconds = 60};
  ShellRunning claude(install_fake_agent(folder.path(), "claude", stays));
  ShellRunning codex(install_fake_agent(folder.path(), "codex", stays));
  ShellRunning ssh(install_fake_agent(folder.path(), "ssh", stays));
  ASSERT_TRUE(claude.program_pid() && codex.program_pid() && ssh.program_pid());

  ProcessTreeOutcome outcome = ProcessProbe{}.run();
  ASSERT_NE(outcome.tree(), nullptr) << *outcome.failure_name();
  const ProcessTree& tree = *outcome.tree();
  // Ties the table to live processes: this test's own row must name the parent that getppid
  // reports.
  EXPECT_EQ(tree.rows.at(::getpid()).ppid, static_cast<std::uint32_t>(::getppid()));

  AgentObservation in_claude = observe_pane(&tree, claude.shell_pid(), false);
  EXPECT_EQ(in_claude.finding.agent(), AgentKind::ClaudeCode);
  EXPECT_EQ(in_claude.agent_pid, claude.program_pid());
  // The shell and the program it started.
  EXPECT_EQ(in_claude.pids.size(), 2u);

  AgentObservation in_codex = observe_pane(&tree, codex.shell_pid(), false);
  EXPECT_EQ(in_codex.finding.agent(), AgentKind::Codex);
  EXPECT_EQ(in_codex.agent_pid, codex.program_pid());

  AgentObservation in_ssh = observe_pane(&tree, ssh.shell_pid(), false);
  EXPECT_EQ(in_ssh.finding, PaneFinding{PaneFinding::NoAgent{NoAgentReason::RemoteShell}});
}

// A header is skipped like any other unreadable line, since "PID" is no number, so a listing of
// nothing else fails just as an empty one does. One readable row is enough for a tree, and then
// there is no failure name.
TEST(ProcessProbe, ATableWithoutRowsIsAValue) {
  struct Case {
    const char* why;
    std::optional<std::string> lines;
    std::optional<std::string_view> failure;
  };
  const Case cases[] = {
      {"the table could not be read", std::nullopt, "NoParsableRows"},
      {"nothing in it", "", "NoParsableRows"},
      {"only a header", "PID PPID PGID STAT TT COMMAND\n", "NoParsableRows"},
      {"one process", "1 0 1 Ss ? /sbin/init\n", std::nullopt},
  };
  for (const auto& c : cases) {
    ProcessProbe probe{[&c] { return c.lines; }};
    EXPECT_EQ(probe.run().failure_name(), c.failure) << c.why;
  }
}

}  // namespace
}  // namespace tarnwick::agents
