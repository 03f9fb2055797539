/*
 * Finds the agent running in a pane by collecting the process subtree of the pane's process and
 * testing each row of it against the agent matchers. observe_pane first turns away panes it cannot
 * walk, then gathers pids level by level, sorts them and matches in that order. The sort ties the
 * two phases together: it makes agent_pid the lowest matching pid, not the one nearest the pane.
 */
#include "src/agents/observe_pane.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "src/agents/process_matchers.hpp"

namespace tarnwick::agents {
namespace {

// Compares the whole base name, so ssh-agent and mosh-client do not count.
bool is_remote_shell(const ProcessRow& row) {
  std::string_view program = row.argv0_base_name();
  return program == "ssh" || program == "mosh" || program == "et";
}

AgentObservation without_walk(NoAgentReason reason) {
  return AgentObservation{{}, std::nullopt, false, {PaneFinding::NoAgent{reason}}};
}

}  // namespace

AgentObservation observe_pane(const ProcessTree* tree, std::optional<std::uint32_t> pane_pid,
                              bool pane_dead) {
  if (pane_dead) return without_walk(NoAgentReason::PaneDead);
  if (!tree) return without_walk(NoAgentReason::NoProcessTable);
  if (!pane_pid || !tree->rows.contains(*pane_pid)) {
    return without_walk(NoAgentReason::PaneProcessUnknown);
  }

  AgentObservation observation;
  // The visited set keeps a parent relation with a cycle from looping; the depth limit
  // keeps a very deep one short.
  std::unordered_set<std::uint32_t> visited;
  std::vector<std::uint32_t> level = {*pane_pid};
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    std::vector<std::uint32_t> next;
    for (std::uint32_t pid : level) {
      // A pid reached twice is recorded once, so pids holds no duplicates.
      if (!visited.insert(pid).second) continue;
      observation.pids.push_back(pid);
      auto row = tree->rows.find(pid);
      if (row == tree->rows.end()) continue;
      if (is_remote_shell(row->second)) {
        // Only the branch below the remote shell is skipped; its siblings are still walked and
        // listed.
        observation.remote_shell = true;
        continue;
      }
      auto children = tree->children.find(pid);
      // The pane is depth 0. Children are added up to depth 15, so level 16 is the last one
      // visited.
      if (children != tree->children.end() && depth < kMaxWalkDepth) {
        next.insert(next.end(), children->second.begin(), children->second.end());
      }
    }
    level = std::move(next);
  }
  std::sort(observation.pids.begin(), observation.pids.end());

  if (observation.remote_shell) {
    observation.finding = {PaneFinding::NoAgent{NoAgentReason::RemoteShell}};
    return observation;
  }
  std::optional<core::AgentKind> kind;
  bool mixed = false;
  for (std::uint32_t pid : observation.pids) {
    auto row = tree->rows.find(pid);
    if (row == tree->rows.end()) continue;
    for (const auto& matcher : kAgentMatchers) {
      if (!matcher.matches(row->second)) continue;
      if (!kind) {
        kind = matcher.kind;
        observation.agent_pid = pid;
      } else if (*kind != matcher.kind) {
        // A single row can cause this too, when matchers of two kinds accept it.
        mixed = true;
      }
    }
  }
  if (mixed) {
    // Drops the pid of the first match, since no single agent can be named.
    observation.agent_pid.reset();
    observation.finding = {PaneFinding::NoAgent{NoAgentReason::MixedAgents}};
  } else if (!kind) {
    observation.finding = {PaneFinding::NoAgent{NoAgentReason::NoMatch}};
  } else {
    observation.finding = {PaneFinding::Agent{*kind}};
  }
  return observation;
}

}  // namespace tarnwick::agents
