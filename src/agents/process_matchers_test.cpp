#include "src/agents/process_matchers.hpp"

#include <gtest/gtest.h>

namespace tarnwick::agents {
namespace {

using core::AgentKind;

struct CommandKindCase {
  std::string command;
  std::optional<AgentKind> kind;
};

TEST(AgentKindOfRow, RecognisesEachAgentFromItsCommandLine) {
  const CommandKindCase cases[] = {
      {"/opt/homebrew/bin/claude", AgentKind::ClaudeCode},
      // The versions folder in argv0 names a Claude Code build whatever its file name.
      {"/Users/u/.local/share/claude/versions/2.1.120", AgentKind::ClaudeCode},
      {"node cli.js --dangerously-skip-permissions", AgentKind::ClaudeCode},
      {"node cli.js\t--append-system-prompt be brief", AgentKind::ClaudeCode},
      // Later words split at Unicode white space, argv0 only at a space.
      {"node\u2003--dangerously-skip-permissions", AgentKind::ClaudeCode},
      {"claude2", std::nullopt},
      {"Claude", std::nullopt},
      // The versions folder counts in argv0 only.
      {"node /Users/u/.local/share/claude/versions/2.1.120/cli.js", std::nullopt},
      {"node cli.js --dangerously-skip-permissions=true", std::nullopt},
      // A flag as argv0 is the first word, not a later one.
      {"--append-system-prompt", std::nullopt},
      {"/usr/local/bin/codex resume", AgentKind::Codex},
      {"codex --codex-run-as-apply-patch", AgentKind::Codex},
      {"/proc/self/exe --codex-linux-sandbox", AgentKind::Codex},
      // Two matchers on one row: neither kind is trusted.
      {"codex --append-system-prompt x", std::nullopt},
      {"/home/u/.bun/bin/grok", AgentKind::Grok},
      {"opencode serve", AgentKind::OpenCode},
      // argv0 ends at the first space: this program is "/opt/my", not claude.
      {"/opt/my tools/claude", std::nullopt},
      {"/bin/zsh -l", std::nullopt},
  };
  for (const auto& c : cases) {
    ProcessRow row{1, 0, std::nullopt, std::nullopt, std::nullopt, c.command};
    EXPECT_EQ(agent_kind_of_row(row), c.kind) << c.command;
  }
}

}  // namespace
}  // namespace tarnwick::agents
