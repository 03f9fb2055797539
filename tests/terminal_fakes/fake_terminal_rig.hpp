#pragma once
// Real terminal sessions behind a fake terminal application, for the terminal
// adapters' tests (iTerm2 now; Terminal.app and Ghostty reuse it):
//   - a fake application process, a copy of fake_application at a path such as
//     <folder>/iTerm.app/Contents/MacOS/iTerm2, whose child is a tmux server (-D) on a
//     private socket, so that every pane's process leads up to the application and
//     `ps` and the process reads see real ttys, pids and working directories;
//   - a fake osascript (fake_osascript.cpp says what it answers) reading the scenario
//     the test writes, with every call logged.
// Usage:
//   FakeTerminalRig rig(folder.path());
//   rig.start_application("iTerm.app/Contents/MacOS/iTerm2");
//   std::string pane = rig.new_pane({"cat"}, "/tmp");
//   rig.write_scenario({{"programs", ...}, {"iterm2", ...}});
//   ... run the adapter with rig.osascript() ...
//   rig.calls();  // what the adapter ran
//
// Tests that rely on the application search's smallest-pid fallback must hold the
// CTest resource lock "fake_terminal_applications": other suites' fake applications
// run at the same time otherwise.
//
// Threading: one test thread. Destruction ends the application and its tmux server.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace tarnwick::testing {

class FakeTerminalRig {
 public:
  explicit FakeTerminalRig(std::filesystem::path folder);
  ~FakeTerminalRig();
  FakeTerminalRig(const FakeTerminalRig&) = delete;
  FakeTerminalRig& operator=(const FakeTerminalRig&) = delete;

  // The fake osascript's path, to give the adapter in place of /usr/bin/osascript.
  std::string osascript() const;

  // Starts the fake application at `relative` under the folder, with the tmux server
  // as its child, and waits until both run. Its pid; none when it did not start.
  std::optional<pid_t> start_application(const std::string& relative);
  // Ends the fake application (and its tmux server).
  void stop_application();
  std::optional<pid_t> application_pid() const { return application_; }

  // A new pane (a window of its own) running `program` in `cwd`; its pane id ("%3").
  std::string new_pane(const std::vector<std::string>& program, const std::string& cwd = "/");
  // Splits the pane's window; the new pane's id.
  std::string split_pane(const std::string& pane, const std::vector<std::string>& program,
                         const std::string& cwd = "/");
  std::string pane_tty(const std::string& pane) const;
  std::uint32_t pane_pid(const std::string& pane) const;
  // What the pane shows now.
  std::string capture(const std::string& pane) const;

  const std::string& tmux_socket() const { return socket_; }

  // The scenario the fake osascript answers from. A "tmux" entry naming the server is
  // added.
  void write_scenario(support::Json scenario) const;

  // Every call so far, as logged: {"program": action or null, "lines": [...],
  // "extra": [...]}.
  std::vector<support::Json> calls() const;
  // The session a "focus" program brought to the front, if any.
  std::optional<std::string> front() const;

 private:
  std::string tmux_output(const std::vector<std::string>& command) const;

  std::filesystem::path folder_;
  std::string socket_;
  std::optional<pid_t> application_;
};

// A scenario "programs" entry: the fake accepts `text` and answers with `action`.
support::Json exported_program(const std::string& action, std::string_view text);

}  // namespace tarnwick::testing
