#pragma once
// Which coding agent a process is, told from its command line alone: one matcher per
// agent, kept in one table in a fixed order. Pure functions; call them from any thread.

#include <array>
#include <optional>

#include "core/model/agents/agent_enumerations.hpp"
#include "src/agents/process_row.hpp"

namespace tarnwick::agents {

namespace claude_code {
bool match_process(const ProcessRow& row);
}
namespace codex {
bool match_process(const ProcessRow& row);
}
namespace grok {
bool match_process(const ProcessRow& row);
}
namespace opencode {
bool match_process(const ProcessRow& row);
}

struct AgentMatcher {
  core::AgentKind kind;
  bool (*matches)(const ProcessRow& row);
};

// In the order the matchers are tried.
inline constexpr std::array<AgentMatcher, 4> kAgentMatchers = {{
    {core::AgentKind::ClaudeCode, &claude_code::match_process},
    {core::AgentKind::Codex, &codex::match_process},
    {core::AgentKind::Grok, &grok::match_process},
    {core::AgentKind::OpenCode, &opencode::match_process},
}};

// The one agent this row is; none when no matcher or more than one matches it.
std::optional<core::AgentKind> agent_kind_of_row(const ProcessRow& row);

}  // namespace tarnwick::agents
