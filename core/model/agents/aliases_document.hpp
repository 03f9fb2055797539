#pragma once
// The content of "aliases.json": the user's manual agent designations by session id,
// and every top-level key the program does not know, kept and written back.
//
//   {
//     "schemaVersion": 1,
//     "manualAgents": {"<session id>": {"agent": "codex", "designatedAt": "...", ...}},
//     ...kept keys
//   }

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/agents/manual_agent.hpp"
#include "support/json.hpp"
#include "support/json_read.hpp"

namespace tarnwick::core {

// One stored designation. The agent is kept as text, so a value this version does not
// know survives reading and writing.
struct ManualAgentRecord {
  std::string agent;
  std::string designated_at;
  support::KeptKeys other;  // written after the two known keys, in key order

  bool operator==(const ManualAgentRecord&) const = default;
};

// What one prune removed.
struct ManualAgentPrune {
  std::size_t expired = 0;     // designated more than 180 days ago
  std::size_t over_limit = 0;  // beyond the newest 256

  bool operator==(const ManualAgentPrune&) const = default;
};

inline constexpr std::int64_t kManualAgentRetentionSeconds = 15'552'000;  // 180 days
inline constexpr std::size_t kMaxManualAgents = 256;

struct AliasesDocument {
  // By session id, ordered by the id's bytes.
  std::map<std::string, ManualAgentRecord> manual_agents;
  support::KeptKeys other;  // top-level keys besides "schemaVersion" and "manualAgents"

  bool operator==(const AliasesDocument&) const = default;

  // The session's designation; none when there is no record or its agent text names no
  // agent that can be designated (the record itself stays).
  std::optional<ManualAgent> manual_agent(std::string_view session_id) const;
  // Stores the designation, carrying the kept keys of an earlier record of the session.
  void designate(const std::string& session_id, const ManualAgent& agent);
  // Removes the session's designation; false when it had none.
  bool clear(const std::string& session_id);
  // Removes designations older than 180 days before `now_seconds` (seconds since
  // 1970-01-01 UTC), then all but the newest 256; records whose time does not parse
  // survive the first step and are the first to go in the second.
  ManualAgentPrune prune_manual_agents(std::int64_t now_seconds);

  // The whole document: "schemaVersion" first, then "manualAgents", then kept keys.
  support::Json to_json() const;
  // Reads the document; a "schemaVersion" member, if present, is left to the document
  // machinery. A top level, "manualAgents" or record that is not an object, or an "agent"
  // or "designatedAt" that is not a string, fails the read; missing ones read as empty.
  static support::JsonResult<AliasesDocument> from_json(const support::Json& value,
                                                        const std::string& path = "$");
};

// The start-up diagnostic for a prune that removed something; none when it removed
// nothing.
std::optional<std::string> startup_cleanup_line(const ManualAgentPrune& prune);

}  // namespace tarnwick::core
