// Runs the pane probe and the foreground reading against a real tmux server started on a
// private socket, with `cat` in its one pane. `cat` runs under a shell: tmux resumes a
// stopped process that is its own child at once, but not a grandchild.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "core/model/remote_hosts/remote_tmux_version.hpp"
#include "platform/process_listing.hpp"
#include "src/exec/run.hpp"
#include "tests/tmux_releases/tmux_on_path.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;

std::string_view trim_probe_text(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

class TmuxPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tarnwick-probe-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    socket_ = folder_ + "/sock";
    auto started = tmux({"-f", "/dev/null", "new-session", "-d", "-s", "probe", "-x", "80", "-y",
                         "24", "sh", "-c", "cat; true"});
    ASSERT_TRUE(started.succeeded()) << started.stderr;
    auto pane = tmux({"display-message", "-p", "-t", "probe", "#{pane_id}"});
    ASSERT_TRUE(pane.succeeded()) << pane.stderr;
    pane_ = pane.stdout.substr(0, pane.stdout.find('\n'));
  }

  void TearDown() override {
    if (!pid_.empty()) exec::run("kill", {"-CONT", pid_}, std::nullopt, 5s);
    tmux({"kill-server"});
    std::filesystem::remove_all(folder_);
  }

  exec::Bounded tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {"-S", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return exec::run("tmux", argv, std::nullopt, 5s);
  }

  std::optional<std::string> probe_output() {
    auto argv = pane_probe_argv(pane_);
    auto result = tmux(std::vector<std::string>(argv.begin(), argv.end()));
    if (!result.succeeded()) return std::nullopt;
    return result.stdout;
  }

  // The probe as the local probe lane reads it from a tmux that does not report the
  // bracketed-paste flag (3.3a prints nothing for it): an empty flag field counts as 0.
  ProbeReading probe() {
    auto output = probe_output();
    if (output) output = fill_unobserved_bracket_flag(*output);
    return read_pane_probe(pane_, output);
  }

  // The foreground as the probe reads it: from the pane's own process and those below it.
  ForegroundReading foreground(const PaneObservation& pane) {
    return read_foreground_state(platform::foreground_process_lines(pane.pane_pid, pane.tty), "sh");
  }

  std::string folder_;
  std::string socket_;
  std::string pane_;
  std::string pid_;  // set once the pane's process was stopped
};

TEST_F(TmuxPaneTest, ReadsTheStatesOfARealPane) {
  // A tmux before 3.7 prints an empty bracketed-paste flag, which the reader refuses as it
  // came; a newer one prints the flag.
  if (remote_tmux_reports_bracket_flag(tarnwick::testing::tmux_on_path_version())) {
    ASSERT_NE(read_pane_probe(pane_, probe_output()).observation(), nullptr);
    EXPECT_FALSE(read_pane_probe(pane_, probe_output()).observation()->bracketed_paste);
  } else {
    EXPECT_EQ(read_pane_probe(pane_, probe_output()),
              (ProbeReading{ProbeReading::Invalid{{ProbeFault::BadNumber{"bracket_paste_flag"}}}}));
  }

  // A detached session: no client attached, the pane otherwise ready.
  auto reading = probe();
  const PaneObservation* pane = reading.observation();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->pane_id, pane_);
  EXPECT_EQ(pane->current_command, "sh");
  EXPECT_EQ(pane->session_attached, 0u);
  EXPECT_EQ(pane->pane_in_mode, 0u);
  EXPECT_FALSE(pane->input_off);
  EXPECT_FALSE(pane->bracketed_paste);
  EXPECT_TRUE(pane->tty.starts_with("/dev/"));
  EXPECT_EQ(foreground(*pane), ForegroundReading::Matches);

  // Another pane id is refused as a mismatch.
  EXPECT_EQ(read_pane_probe("%999", probe_output()).value.index(), 1u);

  ASSERT_TRUE(tmux({"select-pane", "-d", "-t", pane_}).succeeded());
  ASSERT_NE(probe().observation(), nullptr);
  EXPECT_TRUE(probe().observation()->input_off);
  ASSERT_TRUE(tmux({"select-pane", "-e", "-t", pane_}).succeeded());

  ASSERT_TRUE(tmux({"copy-mode", "-t", pane_}).succeeded());
  ASSERT_NE(probe().observation(), nullptr);
  EXPECT_EQ(probe().observation()->pane_in_mode, 1u);
  ASSERT_TRUE(tmux({"send-keys", "-X", "-t", pane_, "cancel"}).succeeded());

  auto child =
      exec::run("ps", {"-o", "pid=", "--ppid", std::to_string(pane->pane_pid)}, std::nullopt, 5s);
  ASSERT_TRUE(child.succeeded());
  pid_ = std::string(trim_probe_text(child.stdout));
  ASSERT_FALSE(pid_.empty());
  ASSERT_TRUE(exec::run("kill", {"-STOP", pid_}, std::nullopt, 5s).succeeded());
  // The stop takes effect asynchronously; give the process table a moment to show it.
  ForegroundReading stopped = ForegroundReading::Unknown;
  for (int i = 0; i < 50 && stopped != ForegroundReading::Stopped; ++i) {
    stopped = foreground(*pane);
    if (stopped != ForegroundReading::Stopped) usleep(20000);
  }
  EXPECT_EQ(stopped, ForegroundReading::Stopped);
}

}  // namespace
}  // namespace tarnwick::core
