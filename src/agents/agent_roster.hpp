#pragma once
// The sessions Claude Code lists when asked with "claude agents --json", and the
// self-report each gives a pane. Built once per observation pass; a plain value.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/agents/self_report.hpp"

namespace tarnwick::agents {

// One element of the listing. Every key may be missing (or null); keys not listed here
// are ignored.
struct RosterEntry {
  std::optional<std::uint32_t> pid;
  std::optional<std::string> cwd;
  std::optional<std::string> kind;
  std::optional<std::int64_t> started_at;  // ms since the Unix epoch
  std::optional<std::string> session_id;
  std::optional<std::string> name;
  std::optional<std::string> status;
  std::optional<std::string> waiting_for;

  bool operator==(const RosterEntry&) const = default;
};

struct AgentRoster {
  // The entries in printed order, or why there are none: SourceUnreadable,
  // SourceTimedOut, SourceFailed or Malformed.
  std::variant<std::vector<RosterEntry>, SelfReportAbsence> value;

  // The listing's standard output: one JSON array of entries and nothing after it but
  // white space; anything else makes the whole listing Malformed.
  static AgentRoster read_listing(std::string_view output);

  // The report of the one interactive entry whose pid is among the pane's `pids`.
  SelfReportOutcome observe_pane(std::span<const std::uint32_t> pids, std::int64_t now_ms) const;
};

}  // namespace tarnwick::agents
