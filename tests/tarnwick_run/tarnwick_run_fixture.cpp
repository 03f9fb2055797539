/*
 * Builds a throwaway desk under one temporary root and points the process environment at it, so
 * that a program started afterwards finds its XDG folders, tmux folder and notify-send there.
 * SetUp must come first, since the other methods build their paths from the root it makes. The
 * fake notify-send appends to a file which the notice readers parse back, so notices add up over
 * several runs within one test. TearDown stops a tmux server only if the test set server_started_.
 */
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "src/exec/run.hpp"
#include "support/test_folder.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick::testing {

using namespace std::chrono_literals;

std::string window_url(const std::vector<std::string>& lines, const std::string& label) {
  const std::string prefix = "tarnwick: window " + label + " ";
  // The space after the label ends the match: "main" does not match a line for "main2".
  for (const auto& line : lines) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return "";
}

::testing::AssertionResult stops_cleanly(RunningProgram& program) {
  const int status = program.stop_with(SIGTERM);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  // This is the raw wait status, not the exit code: on Linux an exit with 1 shows as 256.
  return ::testing::AssertionFailure() << status;
}

void TarnwickRunTest::SetUp() {
  // Some tests run the program as another account from a folder in it.
  std::string pattern = (support::temp_directory_other_accounts_reach() / "tw-run-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern holds the real folder name afterwards.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  for (const char* name : {"run", "data", "cache", "config", "bin"}) {
    std::filesystem::create_directory(root_ / name);
  }
  ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  ::setenv("TMUX_TMPDIR", (root_ / "tmux").c_str(), 1);
  const char* path = std::getenv("PATH");
  // Copied before the setenv below, which may invalidate the pointer getenv returned.
  saved_path_ = path ? path : "/usr/bin:/bin";
  ::setenv("PATH", ((root_ / "bin").string() + ":" + saved_path_).c_str(), 1);
  const auto notify = root_ / "bin" / "notify-send";
  std::ofstream(notify) << "#!/bin/sh\nprintf '%s\\t%s\\n' \"$2\" \"$3\" >> '"
                        << (root_ / "notices").string() << "'\n";
  std::filesystem::permissions(notify, std::filesystem::perms::owner_all);
  socket_folder_ = root_ / "tmux" / ("tmux-" + std::to_string(::getuid()));
  std::filesystem::create_directories(socket_folder_);
  std::filesystem::permissions(socket_folder_, std::filesystem::perms::owner_all);
}

void TarnwickRunTest::TearDown() {
  // Needs the socket under root_, so it comes before the folder is removed.
  if (server_started_) tmux({"kill-server"});
  ::setenv("PATH", saved_path_.c_str(), 1);
  std::filesystem::remove_all(root_);
}

exec::Bounded TarnwickRunTest::tmux(std::vector<std::string> command) {
  // An empty configuration keeps the user's tmux settings out.
  std::vector<std::string> args = {"-f", "/dev/null", "-S", socket()};
  args.insert(args.end(), command.begin(), command.end());
  return exec::run("tmux", args, std::nullopt, 10s);
}

bool TarnwickRunTest::setup_is_over() const {
  const auto capture_folder_made = [&] {
    std::error_code ec;
    // With the error code, a folder not made yet gives an empty loop instead of an exception, and
    // the poll goes on.
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "run" / "tarnwick", ec)) {
      if (entry.path().filename().string().starts_with("capture-") && entry.is_directory()) {
        return true;
      }
    }
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + kProgramWait;
  while (!std::filesystem::exists(data() / "run-marker.json") || !capture_folder_made()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<std::string> TarnwickRunTest::notices() const {
  std::ifstream in(root_ / "notices");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> TarnwickRunTest::notice_titles() const {
  std::vector<std::string> titles;
  // Without a tab, find gives npos and the whole line becomes the title.
  for (const auto& line : notices()) titles.push_back(line.substr(0, line.find('\t')));
  return titles;
}

std::string TarnwickRunTest::run_once() {
  RunningProgram program(TARNWICK_BINARY);
  program.lines_until("tarnwick: window launcher ", kProgramWait);
  EXPECT_TRUE(stops_cleanly(program));
  return program.rest_of_stderr();
}

}  // namespace tarnwick::testing
