#pragma once
// A tmux command that runs only on the server a pane's probe saw and, for a paste, only
// while the pane's program is alive: tmux decides both inside the same call, so nothing
// reaches a server started since on the same socket, and no paste reaches a dead pane
// (tmux 3.3a's server exits when a dead pane is pasted into). When the guard holds the
// command back, tmux prints one line saying why instead. Pure; any thread.
//
// The guard is written in nested conditionals and "==" comparisons only. A tmux that does
// not know an operator expands it to nothing or passes it through as text; the guard is
// built so that either way it holds the command back, and the line says so.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/acts_and_probes/held_back.hpp"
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

// A format that a tmux expands to `answer` exactly when it evaluates the guard as
// written: a condition on its own server, one on another server, and the line of a
// command held back from another server. "display-message -p" prints it.
struct GuardCheck {
  std::string format;
  std::string answer;
};
GuardCheck guard_check();

// What the guard saw when it held the command back, from the call's output (the line it
// printed, which may follow other lines); none when it did not hold it back.
std::optional<core::HeldBack> held_back_by_guard(std::string_view output);
std::optional<core::HeldBack> held_back_by_guard(const exec::Bounded& run);

// The clause an act's evidence gives for a command the guard held back.
std::string_view held_back_evidence(core::HeldBack held);

}  // namespace tarnwick::transports::tmux
