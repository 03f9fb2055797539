#pragma once
// The small enumerations of a session row: which coding agent runs in it, what the
// agent is doing, where that knowledge came from, how far the session can be driven and
// where it runs. Each is written as its name in a JSON string and read from that name
// or from the one-member object {"name": null}; where a value travels as a number, its
// ordinal is its position below.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

enum class AgentKind { ClaudeCode, Codex, Grok, OpenCode, Unknown };
enum class AgentStatus { Ready, Busy, Waiting, Unknown, Offline };
enum class AgentSource { Detected, Manual };
enum class Attachability { Attachable, DetectOnly, PermissionDegraded, ActUnsupported };
enum class Locality { Local, RemoteShell };

inline constexpr std::array<std::string_view, 5> kAgentKindNames = {"claudeCode", "codex", "grok",
                                                                    "openCode", "unknown"};
inline constexpr std::array<std::string_view, 5> kAgentStatusNames = {"ready", "busy", "waiting",
                                                                      "unknown", "offline"};
inline constexpr std::array<std::string_view, 2> kAgentSourceNames = {"detected", "manual"};
inline constexpr std::array<std::string_view, 4> kAttachabilityNames = {
    "attachable", "detectOnly", "permissionDegraded", "actUnsupported"};
inline constexpr std::array<std::string_view, 2> kLocalityNames = {"local", "remoteShell"};

std::string_view json_name(AgentKind value);
std::string_view json_name(AgentStatus value);
std::string_view json_name(AgentSource value);
std::string_view json_name(Attachability value);
std::string_view json_name(Locality value);

support::Json to_json(AgentKind value);
support::Json to_json(AgentStatus value);
support::Json to_json(AgentSource value);
support::Json to_json(Attachability value);
support::Json to_json(Locality value);

support::JsonResult<AgentKind> read_agent_kind(const support::Json& value, const std::string& path);
support::JsonResult<AgentStatus> read_agent_status(const support::Json& value,
                                                   const std::string& path);
support::JsonResult<AgentSource> read_agent_source(const support::Json& value,
                                                   const std::string& path);
support::JsonResult<Attachability> read_attachability(const support::Json& value,
                                                      const std::string& path);
support::JsonResult<Locality> read_locality(const support::Json& value, const std::string& path);

}  // namespace tarnwick::core
