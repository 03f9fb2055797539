#pragma once
// Test helper: copies of the fake agent program (tests/fake_agent/fake_agent.cpp) under
// the names of the programs they stand in for, with their answers.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::testing {

struct FakeAgentReply {
  std::string stdout{};
  bool echo = false;  // after printing, echoes each line it reads until the input ends
  std::optional<double> sleep_seconds{};  // none: exits at once
  int exit_code = 0;
};

// Copies the fake into `folder` (created when missing) as `name`, executable by anyone,
// with its reply; returns the copy's path.
std::string install_fake_agent(const std::filesystem::path& folder, const std::string& name,
                               const FakeAgentReply& reply = {});

// The pid the copy at `path` wrote once it started; none when it has not within `wait`.
std::optional<pid_t> wait_for_fake_agent(const std::string& path, std::chrono::milliseconds wait);

// Starts `command` on a terminal of its own that `script` makes, in a new session away
// from the caller's ancestry (`setsid -f` returns at once and its child is reparented),
// so that no tmux or terminal above the caller can host it. Whether it started.
bool start_on_own_terminal(const std::string& command);

}  // namespace tarnwick::testing
