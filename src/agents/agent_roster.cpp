/*
 * Parses the printed JSON listing into entries and picks out the one that speaks for a pane.
 * Parsing is all or nothing: on failure the roster holds the reason in place of entries, and a
 * later pane lookup hands that same reason back. A lookup changes nothing, so one roster can
 * answer for many panes.
 */
#include "src/agents/agent_roster.hpp"

#include <algorithm>

#include "support/json_parse.hpp"
#include "support/json_read.hpp"

namespace tarnwick::agents {
namespace {

constexpr std::string_view kRosterEntryFields[] = {"pid",       "cwd",  "kind",   "startedAt",
                                                   "sessionId", "name", "status", "waitingFor"};

support::JsonResult<RosterEntry> read_roster_entry(const support::Json& value,
                                                   const std::string& path) {
  TW_ASSIGN_OR_RETURN(
      auto record,
      support::RecordReader::open(value, path, {kRosterEntryFields, support::UnknownKeys::Ignore}));
  RosterEntry entry;
  // A missing or null key leaves its field empty. A wrong type or an out-of-range number, such as
  // pid 4294967296, returns the error at once, even for a key like cwd that observe_pane does not
  // look at.
  TW_ASSIGN_OR_RETURN(entry.pid, record.optional("pid", support::read_unsigned<std::uint32_t>));
  TW_ASSIGN_OR_RETURN(entry.cwd, record.optional("cwd", support::read_string));
  TW_ASSIGN_OR_RETURN(entry.kind, record.optional("kind", support::read_string));
  TW_ASSIGN_OR_RETURN(entry.started_at, record.optional("startedAt", support::read_i64));
  TW_ASSIGN_OR_RETURN(entry.session_id, record.optional("sessionId", support::read_string));
  TW_ASSIGN_OR_RETURN(entry.name, record.optional("name", support::read_string));
  TW_ASSIGN_OR_RETURN(entry.status, record.optional("status", support::read_string));
  TW_ASSIGN_OR_RETURN(entry.waiting_for, record.optional("waitingFor", support::read_string));
  return entry;
}

}  // namespace

AgentRoster AgentRoster::read_listing(std::string_view output) {
  auto document = support::parse_json(output);
  if (!document || !document->is_array()) return {SelfReportAbsence::Malformed};
  std::vector<RosterEntry> entries;
  for (std::size_t i = 0; i < document->size(); ++i) {
    auto entry = read_roster_entry((*document)[i], support::json_path_index("$", i));
    // One unreadable element drops the entries read before it too.
    if (!entry) return {SelfReportAbsence::Malformed};
    entries.push_back(std::move(*entry));
  }
  return {std::move(entries)};
}

SelfReportOutcome AgentRoster::observe_pane(std::span<const std::uint32_t> pids,
                                            std::int64_t now_ms) const {
  using Absent = SelfReportOutcome::Absent;
  if (const auto* unavailable = std::get_if<SelfReportAbsence>(&value)) {
    return {Absent{*unavailable}};
  }
  auto belongs = [&](const RosterEntry& entry) {
    // An entry without a kind or a pid fails this test, so an element {} belongs to no pane.
    return entry.kind == "interactive" && entry.pid &&
           std::find(pids.begin(), pids.end(), *entry.pid) != pids.end();
  };
  const auto& entries = std::get<std::vector<RosterEntry>>(value);
  auto found = std::find_if(entries.begin(), entries.end(), belongs);
  if (found == entries.end()) return {Absent{SelfReportAbsence::NotFound}};
  // Print order does not settle two matches: if pids 100 and 130 are both in the pane, one idle
  // and one busy, neither status is reported.
  if (std::find_if(found + 1, entries.end(), belongs) != entries.end()) {
    return {Absent{SelfReportAbsence::Ambiguous}};
  }
  // A missing status and an unknown word end alike. Case counts, so "Busy" is unknown.
  auto status = found->status ? from_agent_word(*found->status) : std::nullopt;
  if (!status) return {Absent{SelfReportAbsence::UnknownStatus}};
  return SelfReportOutcome{
      SelfReportOutcome::Present{found->started_at, *status, SelfReportSource::ClaudeRoster}}
      .present_unless_in_the_future(now_ms);
}

}  // namespace tarnwick::agents
