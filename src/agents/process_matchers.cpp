#include "src/agents/process_matchers.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/text.hpp"

namespace tarnwick::agents {
namespace {

// Whether a word after the first one (words split at Unicode white space) is one of
// `flags`. Agents started through an interpreter ("node cli.js ...") show themselves
// only in such words.
bool has_later_word(const ProcessRow& row, std::initializer_list<std::u32string_view> flags) {
  std::u32string command = support::decode_utf8(row.command);
  auto is_space = [](char32_t c) { return support::is_white_space(c); };
  auto at = command.begin();
  for (bool first = true;; first = false) {
    auto start = std::find_if_not(at, command.end(), is_space);
    if (start == command.end()) return false;
    at = std::find_if(start, command.end(), is_space);
    std::u32string_view word(command.data() + (start - command.begin()),
                             static_cast<std::size_t>(at - start));
    if (!first && std::find(flags.begin(), flags.end(), word) != flags.end()) return true;
  }
}

}  // namespace

namespace claude_code {
bool match_process(const ProcessRow& row) {
  return row.argv0_base_name() == "claude" ||
         row.argv0().find("/claude/versions/") != std::string_view::npos ||
         has_later_word(row, {U"--append-system-prompt", U"--dangerously-skip-permissions"});
}
}  // namespace claude_code

namespace codex {
bool match_process(const ProcessRow& row) {
  return row.argv0_base_name() == "codex" ||
         has_later_word(row, {U"--codex-linux-sandbox", U"--codex-run-as-apply-patch"});
}
}  // namespace codex

namespace grok {
bool match_process(const ProcessRow& row) { return row.argv0_base_name() == "grok"; }
}  // namespace grok

namespace opencode {
bool match_process(const ProcessRow& row) { return row.argv0_base_name() == "opencode"; }
}  // namespace opencode

std::optional<core::AgentKind> agent_kind_of_row(const ProcessRow& row) {
  std::optional<core::AgentKind> found;
  for (const auto& matcher : kAgentMatchers) {
    if (!matcher.matches(row)) continue;
    if (found) return std::nullopt;  // two agents in one command line: neither is trusted
    found = matcher.kind;
  }
  return found;
}

}  // namespace tarnwick::agents
