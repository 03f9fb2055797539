#pragma once
// Test fixture: the desk of a user who starts the built program: fresh XDG folders, a
// private tmux folder (TMUX_TMPDIR) whose server a test may start, and a fake
// notify-send first on PATH that records the notices. Owned by the test's thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "src/exec/bounded.hpp"
#include "tests/window_shell/running_program.hpp"

namespace tarnwick::testing {

// Scans, starts and exits on a busy machine.
inline constexpr auto kProgramWait = std::chrono::seconds(60);

// The URL the program printed for the window `label`, empty when it printed none.
std::string window_url(const std::vector<std::string>& lines, const std::string& label);

// Stops the program with SIGTERM, as the desktop ends a session; a success when it then
// exited with status 0, else its wait status.
::testing::AssertionResult stops_cleanly(RunningProgram& program);

class TarnwickRunTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // tmux on the private server of the tmux folder.
  exec::Bounded tmux(std::vector<std::string> command);
  std::string socket_label() const { return "tw-run-" + std::to_string(::getpid()); }
  std::string socket() const { return (socket_folder_ / socket_label()).string(); }
  std::filesystem::path data() const { return root_ / "data" / "tarnwick"; }
  // Whether the setup, which may still run after the window lines are out, comes to its
  // end: the run marker is written and the capture session has made its working folder.
  bool setup_is_over() const;

  // The notices shown so far, one "title<TAB>body" each.
  std::vector<std::string> notices() const;
  std::vector<std::string> notice_titles() const;

  // Starts the program, waits until its setup is over (its windows are listed and the
  // notices of the start are out), stops it with SIGTERM and answers its standard error.
  std::string run_once();

  std::filesystem::path root_;
  std::filesystem::path socket_folder_;
  std::string saved_path_;
  bool server_started_ = false;
};

}  // namespace tarnwick::testing
