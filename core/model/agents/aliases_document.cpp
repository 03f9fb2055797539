/*
 * Keeps the agents a user has assigned to sessions by hand, and reads, writes and prunes them as a
 * JSON document. Records hold the agent and date as plain text; the text is interpreted only when
 * manual_agent looks a session up or prune_manual_agents judges its age. A record with an
 * unrecognised agent name or date can thus be loaded and written back, along with the unknown keys
 * kept at both levels.
 */
#include "core/model/agents/aliases_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "support/rfc3339.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kAliasesDocumentFields[] = {"schemaVersion", "manualAgents"};
constexpr std::string_view kManualAgentFields[] = {"agent", "designatedAt"};

// Unknown is left out on purpose: the text "unknown" gives none, just like a name that is not in
// the table.
std::optional<AgentKind> designatable_kind(std::string_view text) {
  for (AgentKind kind :
       {AgentKind::ClaudeCode, AgentKind::Codex, AgentKind::Grok, AgentKind::OpenCode}) {
    if (json_name(kind) == text) return kind;
  }
  return std::nullopt;
}

// Whole seconds since 1970-01-01 UTC, rounded down; none when the text does not parse.
std::optional<std::int64_t> designation_seconds(const std::string& text) {
  auto nanoseconds = support::parse_rfc3339(text);
  if (!nanoseconds) return std::nullopt;
  constexpr std::int64_t kPerSecond = 1'000'000'000;
  std::int64_t seconds = *nanoseconds / kPerSecond;
  // Division truncates toward zero, so times before 1970 need one second less: -1 ns divides to 0
  // with remainder -1 and becomes second -1.
  if (*nanoseconds % kPerSecond < 0) --seconds;
  return seconds;
}

// An absent agent or date becomes an empty string. Neither text is checked for meaning here.
support::JsonResult<ManualAgentRecord> read_record(const support::Json& value,
                                                   const std::string& path) {
  TW_ASSIGN_OR_RETURN(
      auto reader,
      support::RecordReader::open(value, path, {kManualAgentFields, support::UnknownKeys::Keep}));
  ManualAgentRecord record;
  TW_ASSIGN_OR_RETURN(record.agent,
                      reader.or_default("agent", support::read_string, std::string()));
  TW_ASSIGN_OR_RETURN(record.designated_at,
                      reader.or_default("designatedAt", support::read_string, std::string()));
  record.other = reader.kept();
  return record;
}

support::Json record_json(const ManualAgentRecord& record) {
  support::Json json = support::Json::object();
  json["agent"] = record.agent;
  json["designatedAt"] = record.designated_at;
  support::append_kept_keys(json, record.other);
  return json;
}

}  // namespace

// None both for a session without a record and for a record whose agent name is not designatable;
// the latter stays in the map.
std::optional<ManualAgent> AliasesDocument::manual_agent(std::string_view session_id) const {
  auto it = manual_agents.find(std::string(session_id));
  if (it == manual_agents.end()) return std::nullopt;
  auto kind = designatable_kind(it->second.agent);
  if (!kind) return std::nullopt;
  return ManualAgent{*kind, it->second.designated_at};
}

// Creates the record or updates the existing one in place, so unknown keys kept from an earlier
// read survive a new designation.
void AliasesDocument::designate(const std::string& session_id, const ManualAgent& agent) {
  ManualAgentRecord& record = manual_agents[session_id];
  record.agent = std::string(json_name(agent.agent));
  record.designated_at = agent.designated_at;
}

bool AliasesDocument::clear(const std::string& session_id) {
  return manual_agents.erase(session_id) > 0;
}

ManualAgentPrune AliasesDocument::prune_manual_agents(std::int64_t now_seconds) {
  ManualAgentPrune prune;
  // Clamped because the subtraction would overflow when now_seconds lies within one retention
  // period of the smallest int64. With the threshold at that minimum nothing compares as older, so
  // nothing expires.
  std::int64_t threshold =
      now_seconds < std::numeric_limits<std::int64_t>::min() + kManualAgentRetentionSeconds
          ? std::numeric_limits<std::int64_t>::min()
          : now_seconds - kManualAgentRetentionSeconds;

  struct Dated {
    std::optional<std::int64_t> seconds;  // none sorts first
    std::string id;
  };
  std::vector<Dated> remaining;
  for (auto it = manual_agents.begin(); it != manual_agents.end();) {
    auto seconds = designation_seconds(it->second.designated_at);
    // A designation exactly at the threshold stays. One whose date does not parse never expires by
    // age and can only fall to the count bound below.
    if (seconds && *seconds < threshold) {
      // Erasing invalidates this iterator, so the loop goes on from the one erase returns.
      it = manual_agents.erase(it);
      ++prune.expired;
      continue;
    }
    remaining.push_back(Dated{seconds, it->first});
    ++it;
  }

  if (remaining.size() > kMaxManualAgents) {
    // The map is already in id order, so a stable sort by time keeps ties in id order.
    std::stable_sort(remaining.begin(), remaining.end(),
                     [](const Dated& a, const Dated& b) { return a.seconds < b.seconds; });
    // Only the excess goes, from the front of the sorted list: undated records first, then the
    // oldest. With two more than the bound left after expiry, entries 0 and 1 are erased.
    prune.over_limit = remaining.size() - kMaxManualAgents;
    for (std::size_t i = 0; i < prune.over_limit; ++i) manual_agents.erase(remaining[i].id);
  }
  return prune;
}

support::Json AliasesDocument::to_json() const {
  support::Json json = support::Json::object();
  json["schemaVersion"] = 1;
  support::Json agents = support::Json::object();
  for (const auto& [id, record] : manual_agents) agents[id] = record_json(record);
  json["manualAgents"] = std::move(agents);
  // Unknown top-level keys from reading go back in after the known fields.
  support::append_kept_keys(json, other);
  return json;
}

support::JsonResult<AliasesDocument> AliasesDocument::from_json(const support::Json& value,
                                                                const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto reader,
                      support::RecordReader::open(
                          value, path, {kAliasesDocumentFields, support::UnknownKeys::Keep}));
  AliasesDocument document;
  document.other = reader.kept();
  const support::Json* agents = reader.find("manualAgents");
  // A document without the map is valid and yields no designations, but still carries its kept
  // keys.
  if (agents == nullptr) return document;
  std::string agents_path = reader.path_of("manualAgents");
  if (!agents->is_object()) {
    return support::unexpected(support::invalid_type(*agents, "a map", agents_path));
  }
  for (const auto& [id, record_value] : agents->items()) {
    // One unreadable record makes the whole read fail; no partly filled document is returned.
    TW_ASSIGN_OR_RETURN(auto record,
                        read_record(record_value, support::json_path_key(agents_path, id)));
    document.manual_agents.emplace(id, std::move(record));
  }
  return document;
}

std::optional<std::string> startup_cleanup_line(const ManualAgentPrune& prune) {
  // The counts never overlap, since the count bound is applied only to records that survived
  // expiry: 2 expired and 1 over the limit are 3 dropped.
  std::size_t total = prune.expired + prune.over_limit;
  if (total == 0) return std::nullopt;
  return fmt::format(
      "startup cleanup dropped {} manual agent designation(s) ({} past the retention bound, {} "
      "over the count bound)",
      total, prune.expired, prune.over_limit);
}

}  // namespace tarnwick::core
