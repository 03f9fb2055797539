#pragma once
// A tmux command that runs only on the server a pane's probe saw and, for a paste, only
// while the pane's program is alive: tmux decides both inside the same call, so nothing
// reaches a server started since on the same socket, and no paste reaches a dead pane
// (tmux 3.3a's server exits when a dead pane is pasted into). When the guard holds the
// command back, tmux prints one line saying why instead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/exec/bounded.hpp"

namespace tarnwick::transports::tmux {

// What a guarded command must hold to run.
struct CommandGuard {
  std::optional<std::uint32_t> server_pid;  // the probed server; none when unknown
  std::string live_pane;                    // a pane that must be alive; empty for none
};

// The three words "if-shell -F" takes after its target: the format that is true when the
// guard holds, the command as one text, and the command that says why it was held back.
// A remote script puts them into its own if-shell (with "-t" and the pane when the guard
// names one).
struct GuardWords {
  std::string condition;
  std::string command;
  std::string held_back;

  bool operator==(const GuardWords&) const = default;
};

// The command's words must be plain (letters, digits, "%", "-"), as the pane ids and
// buffer names Tarnwick makes are. A guard that asks for nothing gives a condition that
// is always true.
GuardWords guard_words(const std::vector<std::string>& command, const CommandGuard& guard);

// The arguments that run `command` under `guard`: the command itself when the guard asks
// for nothing, else an if-shell around it.
std::vector<std::string> guarded_command(const std::vector<std::string>& command,
                                         const CommandGuard& guard);

// Why the guard held the command back, from the call's output (the line it printed,
// which may follow other lines); none when it did not.
std::optional<std::string> held_back_reason(std::string_view output);
std::optional<std::string> held_back_reason(const exec::Bounded& run);

}  // namespace tarnwick::transports::tmux
