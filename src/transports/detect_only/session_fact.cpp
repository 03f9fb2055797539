/*
 * Turns process table rows into session facts, one for each terminal device with an agent.
 * choose_agent_rows keeps a single row per device; observe then finds each row's host, reads its
 * start and working directory, and passes them to session_fact. The chosen rows sit in a map keyed
 * by device name, so the facts come out in that order.
 */
#include "src/transports/detect_only/session_fact.hpp"

#include "src/agents/process_matchers.hpp"
#include "src/transports/detect_only/classify_host.hpp"

namespace tarnwick::transports::detect_only {
namespace {

bool holds_foreground_mark(const agents::ProcessRow& row) {
  // In ps output a "+" in the state marks the foreground process group; a row without a state
  // counts as background.
  return row.stat && row.stat->find('+') != std::string::npos;
}

// Whether `candidate` should replace `chosen` as its device's agent: the foreground
// process wins, then the older (smaller) pid, so the table's order never matters.
bool preferred_over(const agents::ProcessRow& candidate, const agents::ProcessRow& chosen) {
  const bool candidate_front = holds_foreground_mark(candidate);
  if (candidate_front != holds_foreground_mark(chosen)) return candidate_front;
  return candidate.pid < chosen.pid;
}

}  // namespace

std::map<std::string, AgentRow> choose_agent_rows(const agents::ProcessTree& table) {
  std::map<std::string, AgentRow> chosen;
  for (const auto& [pid, row] : table.rows) {
    if (!row.tty || row.tty->empty()) continue;
    const std::optional<core::AgentKind> kind = agents::agent_kind_of_row(row);
    if (!kind) continue;
    // try_emplace leaves a row already held for the device in place, so only then is a comparison
    // needed. With agents 40 "S", 90 "S+" and 95 "S+" on one device, 90 beats 40 by its mark and
    // 95 loses to the smaller pid.
    auto [at, added] = chosen.try_emplace(*row.tty, AgentRow{row, *kind});
    if (!added && preferred_over(row, at->second.row)) at->second = AgentRow{row, *kind};
  }
  return chosen;
}

core::SessionFact session_fact(std::string_view device, const agents::ProcessRow& row,
                               core::AgentKind kind, const Host& host,
                               std::optional<std::uint64_t> start_epoch_secs,
                               std::optional<std::string> cwd) {
  core::SessionFact fact;
  // A pid can be reused by a later process and the start time tells the two apart, so without a
  // start no instance is set.
  if (start_epoch_secs) fact.instance = core::ServerInstanceId{row.pid, *start_epoch_secs};
  fact.id = std::string(device);
  fact.title = host.label;
  fact.current_command = std::string(row.argv0_base_name());
  fact.cwd = std::move(cwd).value_or("");
  // Two agents under one host share its label but get different socket paths, since the path holds
  // the device.
  fact.socket = core::SocketRef::with_container_label("detect-only://" + std::string(device),
                                                      host.identifier);
  fact.tty = std::string(device);
  fact.pid = row.pid;
  fact.agent = core::AgentFact{false, kind, core::AgentStatus::Unknown, 0};
  return fact;
}

std::vector<core::SessionFact> observe(const std::map<std::string, AgentRow>& chosen,
                                       const agents::ProcessTree& table, ProcessReads& reads) {
  std::vector<core::SessionFact> facts;
  facts.reserve(chosen.size());
  for (const auto& [device, agent] : chosen) {
    const Host host = classify_host(table, agent.row, reads);
    // A start or directory that cannot be read does not drop the session: the fact then has no
    // instance or an empty cwd.
    auto start = reads.start_epoch_secs(agent.row.pid);
    auto cwd = reads.cwd(agent.row.pid);
    facts.push_back(session_fact(device, agent.row, agent.kind, host, start, std::move(cwd)));
  }
  return facts;
}

}  // namespace tarnwick::transports::detect_only
