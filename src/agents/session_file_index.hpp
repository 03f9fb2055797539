#pragma once
// Claude Code's session files: one small JSON file per running session in
// ".claude/sessions", named after the session's process id. The probe reads them once per
// observation pass; a file is parsed only for the pane that owns it. Plain values; `scan`
// blocks on the file system.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/agents/self_report.hpp"

namespace tarnwick::agents {

// A session file larger than this is never used.
inline constexpr std::size_t kMaxSessionFileBytes = 65536;

// Process id to process start, in ms since the Unix epoch.
using ProcessStartTimes = std::map<std::uint32_t, std::int64_t>;

struct SessionFileIndex {
  // Process id (from the file name) to the raw bytes of its file.
  std::map<std::uint32_t, std::string> files;

  // The report of the one session file among the pane's `pids` (ascending): it must be
  // well formed, name the same pid, come from Claude Code 2.1.119 or later, be
  // interactive, carry a status, have started within 2000 ms of the process and, when it
  // names a tmux pane, name this one (`label`).
  SelfReportOutcome observe_pane(std::span<const std::uint32_t> pids,
                                 const ProcessStartTimes& start_times,
                                 std::optional<std::string_view> label, std::int64_t now_ms) const;
};

struct SessionFileProbe {
  std::string sessions_dir;

  // Every regular file named "<pid>.json" that can be read, in directory order (a later
  // file for the same pid replaces an earlier one). A folder that cannot be listed gives
  // an empty index.
  SessionFileIndex scan() const;
};

}  // namespace tarnwick::agents
