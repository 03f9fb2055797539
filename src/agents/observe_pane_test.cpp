/*
 * Checks the walk and the choice of agent on process tables that are written as ps text and read
 * by ProcessTree's own parser. tree_with and nested_shells build the tables, while found and none
 * build the complete expected observation. Each row thus compares the pids, agent pid,
 * remote-shell flag and finding together, and PrintTo spells out both sides when they differ.
 */
#include "src/agents/observe_pane.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <numeric>

namespace tarnwick::agents {

// Failures name the walk's result instead of its bytes.
void PrintTo(const AgentObservation& observation, std::ostream* out) {
  *out << fmt::format("{{pids [{}], agent pid {}, remote shell {}, ",
                      fmt::join(observation.pids, " "),
                      observation.agent_pid ? std::to_string(*observation.agent_pid) : "none",
                      observation.remote_shell);
  // Without an agent the finding must hold NoAgent, because std::get throws on any other
  // alternative.
  if (auto kind = observation.finding.agent()) {
    *out << "agent " << core::json_name(*kind) << "}";
  } else {
    *out << "no agent, reason "
         << static_cast<int>(std::get<PaneFinding::NoAgent>(observation.finding.value).reason)
         << "}";
  }
}

namespace {

using core::AgentKind;

struct PsLine {
  std::uint32_t pid;
  std::uint32_t ppid;
  std::string command;
};

// The table ps would print for these processes.
ProcessTree tree_with(const std::vector<PsLine>& lines) {
  std::string text;
  for (const auto& line : lines) {
    // Only pid, parent and command vary between rows. The third column repeats the pid, and the
    // state and terminal are fixed.
    text += fmt::format("{:>6} {:>6} {:>6} S ?? {}\n", line.pid, line.ppid, line.pid, line.command);
  }
  return ProcessTree::parse_ps_output(text);
}

// Shells nested `count` deep under pid 100 (pid 100 + i is the child of 99 + i), with
// `agent` as the deepest one's child.
ProcessTree nested_shells(std::uint32_t count, const std::string& agent) {
  // With a count of 16 the shells are 100 to 115 and the agent is 116, exactly 16 levels below the
  // pane. With 20 the agent is 120, and the walk ends at 116 before reaching it.
  std::vector<PsLine> lines;
  for (std::uint32_t i = 0; i < count; ++i) lines.push_back({100 + i, 99 + i, "-zsh"});
  lines.push_back({100 + count, 99 + count, agent});
  return tree_with(lines);
}

// Ascending like the sorted pids of an observation: (100, 17) gives 100 to 116, the pane and 16
// levels below it.
std::vector<std::uint32_t> pid_range(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> pids(count);
  std::iota(pids.begin(), pids.end(), first);
  return pids;
}

// The remote-shell flag is fixed to false, since a remote shell anywhere in the walk rules out
// naming an agent.
AgentObservation found(std::vector<std::uint32_t> pids, std::uint32_t agent_pid, AgentKind kind) {
  return {std::move(pids), agent_pid, false, {PaneFinding::Agent{kind}}};
}

// The agent pid is empty for every reason, MixedAgents included. `remote` is true only in rows
// that expect RemoteShell.
AgentObservation none(std::vector<std::uint32_t> pids, NoAgentReason reason, bool remote = false) {
  return {std::move(pids), std::nullopt, remote, {PaneFinding::NoAgent{reason}}};
}

// `tree` is empty for the row without a process table, which the test passes on as a null pointer.
struct WalkCase {
  const char* why;
  std::optional<ProcessTree> tree;
  std::optional<std::uint32_t> pane;
  bool dead;
  AgentObservation want;
};

TEST(ObservePane, WalksTheSubtreeOfThePane) {
  // Pid 12 stands before 11 on purpose of the order check: the expected pids are ascending
  // whatever the order of the lines.
  const ProcessTree claude_and_codex = tree_with({
      {10, 1, "-zsh"},
      {12, 10, "/usr/local/bin/codex"},
      {11, 10, "/opt/homebrew/bin/claude"},
  });
  // In the cycle row the walk goes from 10 to 11, whose children are 10 and 12; 10 was visited
  // already, so only 12 is new. In the ssh row pid 12 is missing because it lies below ssh, while
  // 13 is listed but its claude does not count. With two Claude Code processes 40 is the nearer,
  // yet 25 comes first after sorting.
  const WalkCase cases[] = {
      {"the pane's own process is the agent", tree_with({{10, 1, "claude --resume"}}), 10, false,
       found({10}, 10, AgentKind::ClaudeCode)},
      {"16 levels below the pane are walked", nested_shells(16, "grok"), 100, false,
       found(pid_range(100, 17), 116, AgentKind::Grok)},
      {"the 17th level is not", nested_shells(20, "grok"), 100, false,
       none(pid_range(100, 17), NoAgentReason::NoMatch)},
      {"a cycle in the parent relation ends",
       tree_with({{10, 11, "-zsh"}, {11, 10, "-zsh"}, {12, 11, "opencode"}}), 10, false,
       found({10, 11, 12}, 12, AgentKind::OpenCode)},
      {"ssh under the pane wins over a local agent and is not walked below",
       tree_with({{10, 1, "-zsh"},
                  {11, 10, "/usr/bin/ssh devbox"},
                  {12, 11, "claude"},
                  {13, 10, "claude"}}),
       10, false, none({10, 11, 13}, NoAgentReason::RemoteShell, true)},
      {"the pane's process is mosh", tree_with({{10, 1, "mosh devbox"}}), 10, false,
       none({10}, NoAgentReason::RemoteShell, true)},
      {"et", tree_with({{10, 1, "-zsh"}, {11, 10, "et devbox:8080"}}), 10, false,
       none({10, 11}, NoAgentReason::RemoteShell, true)},
      {"ssh-agent and mosh-client are no remote shells",
       tree_with({{10, 1, "-zsh"}, {11, 10, "ssh-agent"}, {12, 10, "mosh-client"}}), 10, false,
       none({10, 11, 12}, NoAgentReason::NoMatch)},
      {"Claude Code and Codex under one shell", claude_and_codex, 10, false,
       none({10, 11, 12}, NoAgentReason::MixedAgents)},
      {"the walk starts at the pane: a sibling's agent is not seen", claude_and_codex, 12, false,
       found({12}, 12, AgentKind::Codex)},
      {"two Claude Code processes: the lowest pid, not the nearest",
       tree_with(
           {{10, 1, "-zsh"}, {40, 10, "claude"}, {25, 40, "node cli.js --append-system-prompt x"}}),
       10, false, found({10, 25, 40}, 25, AgentKind::ClaudeCode)},
      {"one row that two matchers take", tree_with({{10, 1, "codex --append-system-prompt x"}}), 10,
       false, none({10}, NoAgentReason::MixedAgents)},
      {"a dead pane, its agent still listed", claude_and_codex, 11, true,
       none({}, NoAgentReason::PaneDead)},
      {"no process table", std::nullopt, 10, false, none({}, NoAgentReason::NoProcessTable)},
      {"no pane pid", claude_and_codex, std::nullopt, false,
       none({}, NoAgentReason::PaneProcessUnknown)},
      {"the pane's process has exited", claude_and_codex, 99, false,
       none({}, NoAgentReason::PaneProcessUnknown)},
  };
  for (const auto& c : cases) {
    // The pointer leads into the row's own optional, so the table lives as long as the call needs
    // it.
    EXPECT_EQ(observe_pane(c.tree ? &*c.tree : nullptr, c.pane, c.dead), c.want) << c.why;
  }
}

}  // namespace
}  // namespace tarnwick::agents
