#pragma once
// Codex's rollouts: one JSON Lines log per session under ".codex/sessions", in year,
// month and day folders. The scan lists the sessions of the two newest days once per
// observation pass; a Codex pane then takes the last task event of its own rollout as
// what Codex is doing. Plain values; `scan` and `observe_pane` block on the file system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/agents/self_report.hpp"

namespace tarnwick::agents {

struct RolloutCandidate {
  std::string path;
  std::string cwd;         // the working directory the session recorded
  std::string originator;  // the Codex program that wrote the rollout
  std::int64_t started_ms = 0;

  bool operator==(const RolloutCandidate&) const = default;
};

struct RolloutIndex {
  // The newer day first; within a day, ascending by file name.
  std::vector<RolloutCandidate> candidates;

  // The candidates whose working directory is exactly `cwd`, in index order.
  std::vector<const RolloutCandidate*> select(std::string_view cwd) const;
};

struct RolloutProbe {
  std::string sessions_dir;

  // The sessions described by the first line of each rollout in the two newest day
  // folders. Never fails: what cannot be read is passed over.
  RolloutIndex scan() const;

  // The pane's report from the one rollout that the interactive Codex ("codex-tui") wrote
  // in the pane's working directory since its process started (`process_start_ms`): busy
  // while a task runs, idle once it completed or was aborted.
  static SelfReportOutcome observe_pane(const RolloutIndex& index, std::string_view cwd,
                                        std::optional<std::int64_t> process_start_ms,
                                        std::int64_t now_ms);
};

}  // namespace tarnwick::agents
