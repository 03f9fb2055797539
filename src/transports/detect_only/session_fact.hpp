#pragma once
// The detect-only lane's facts: at most one agent process per terminal device (the
// foreground one, else the smallest pid), each reported as a session of that device
// titled with its host's label, in ascending byte order of the device names.
//
// Threading: `observe` blocks (host walks and process reads); the rest are pure.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/agents/agent_enumerations.hpp"
#include "core/model/sessions/session_fact.hpp"
#include "src/agents/process_row.hpp"
#include "src/agents/process_tree.hpp"
#include "src/transports/detect_only/host.hpp"
#include "src/transports/detect_only/process_reads.hpp"

namespace tarnwick::transports::detect_only {

struct AgentRow {
  agents::ProcessRow row;
  core::AgentKind kind;
};

// The chosen agent row of every device, keyed by the device name ("pts/3"); agents
// without a controlling terminal are left out.
std::map<std::string, AgentRow> choose_agent_rows(const agents::ProcessTree& table);

core::SessionFact session_fact(std::string_view device, const agents::ProcessRow& row,
                               core::AgentKind kind, const Host& host,
                               std::optional<std::uint64_t> start_epoch_secs,
                               std::optional<std::string> cwd);

// One fact per chosen row, in the map's (byte) order of devices.
std::vector<core::SessionFact> observe(const std::map<std::string, AgentRow>& chosen,
                                       const agents::ProcessTree& table, ProcessReads& reads);

}  // namespace tarnwick::transports::detect_only
