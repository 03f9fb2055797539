/*
 * Converts the session row enumerations to and from their JSON names. Writing and reading share
 * one name table per enumeration: json_name indexes it by ordinal, to_json wraps that name in a
 * JSON string, and the readers hand the same table to read_enum_as. Changing a table entry
 * therefore changes both what is written and what is accepted.
 */
#include "core/model/agents/agent_enumerations.hpp"

#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

// The ordinal is used as an index without a bounds check, so each table must list its names in
// enumerator order and have one for every enumerator. AgentKind::Codex, for example, has ordinal 1
// and gives "codex".
template <typename Enum, std::size_t N>
std::string_view name_of(Enum value, const std::array<std::string_view, N>& names) {
  return names[static_cast<std::size_t>(value)];
}

}  // namespace

std::string_view json_name(AgentKind value) { return name_of(value, kAgentKindNames); }
std::string_view json_name(AgentStatus value) { return name_of(value, kAgentStatusNames); }
std::string_view json_name(AgentSource value) { return name_of(value, kAgentSourceNames); }
std::string_view json_name(Attachability value) { return name_of(value, kAttachabilityNames); }
std::string_view json_name(Locality value) { return name_of(value, kLocalityNames); }

support::Json to_json(AgentKind value) { return std::string(json_name(value)); }
support::Json to_json(AgentStatus value) { return std::string(json_name(value)); }
support::Json to_json(AgentSource value) { return std::string(json_name(value)); }
support::Json to_json(Attachability value) { return std::string(json_name(value)); }
support::Json to_json(Locality value) { return std::string(json_name(value)); }

// The path is passed along with the value, so the caller supplies the place in the document being
// read.
support::JsonResult<AgentKind> read_agent_kind(const support::Json& value,
                                               const std::string& path) {
  return support::read_enum_as<AgentKind>(value, path, kAgentKindNames);
}
support::JsonResult<AgentStatus> read_agent_status(const support::Json& value,
                                                   const std::string& path) {
  return support::read_enum_as<AgentStatus>(value, path, kAgentStatusNames);
}
support::JsonResult<AgentSource> read_agent_source(const support::Json& value,
                                                   const std::string& path) {
  return support::read_enum_as<AgentSource>(value, path, kAgentSourceNames);
}
support::JsonResult<Attachability> read_attachability(const support::Json& value,
                                                      const std::string& path) {
  return support::read_enum_as<Attachability>(value, path, kAttachabilityNames);
}
support::JsonResult<Locality> read_locality(const support::Json& value, const std::string& path) {
  return support::read_enum_as<Locality>(value, path, kLocalityNames);
}

}  // namespace tarnwick::core
