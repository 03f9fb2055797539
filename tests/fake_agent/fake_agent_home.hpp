#pragma once
// Test helper: a temporary home for agent observation against real programs. It holds
// Claude Code's session folder and Codex's rollouts, and a fake claude whose listing of
// sessions is empty, so that no test runs the real one; the observer's configuration
// over it runs the real ps, tmux and /proc readers with time-outs a loaded machine meets.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "src/agents/observer_config.hpp"

namespace tarnwick::testing {

class FakeAgentHome {
 public:
  // Creates the folders and the fake claude under `root`.
  explicit FakeAgentHome(std::filesystem::path root);

  agents::ObserverConfig observer_config() const;

  // Writes the session file Claude Code keeps for its running process `pid`, saying
  // `status`, with the process's start as ps prints it and, when given, the tmux pane
  // ("{session}:{window id}.{pane id}"). False when ps could not tell the start.
  bool write_claude_session(pid_t pid, const std::string& status,
                            const std::optional<std::string>& pane);
  // Writes a rollout that the interactive Codex started now in `cwd`, ending with a task
  // event of `kind` ("task_started", "task_complete").
  void write_codex_rollout(const std::string& cwd, const std::string& kind);

  std::filesystem::path claude_sessions() const { return root_ / "home/.claude/sessions"; }
  std::filesystem::path codex_sessions() const { return root_ / "home/.codex/sessions"; }

 private:
  std::filesystem::path root_;
  std::string claude_;
  int rollouts_ = 0;
};

}  // namespace tarnwick::testing
