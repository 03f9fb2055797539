// The claude listing probe against fake claude programs.
#include "src/agents/agents_cli_probe.hpp"

#include <gtest/gtest.h>

#include "support/test_folder.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"

namespace tarnwick::agents {
namespace {

using namespace std::chrono_literals;
using tarnwick::testing::FakeAgentReply;
using tarnwick::testing::install_fake_agent;

// `want` has the type of the roster's own value, so entries are compared as parsed, before any
// pane is looked up.
struct FakeClaudeCase {
  const char* name;
  FakeAgentReply reply;
  std::chrono::milliseconds timeout;
  std::variant<std::vector<RosterEntry>, SelfReportAbsence> want;
};

TEST(AgentsCliProbe, ReadsTheListingOrSaysWhyThereIsNone) {
  support::TestFolder folder;
  // Equality covers every field, so those left unset here must also come back empty.
  RosterEntry idle;
  idle.pid = 42;
  idle.kind = "interactive";
  idle.status = "idle";
  const FakeClaudeCase cases[] = {
      {"lists one session",
       {.stdout = R"([{"pid": 42, "kind": "interactive", "status": "idle"}])"},
       20s,
       std::vector<RosterEntry>{idle}},
      {"prints an object", {.stdout = "{}"}, 20s, SelfReportAbsence::Malformed},
      {"fails", {.stdout = "[]", .exit_code = 1}, 20s, SelfReportAbsence::SourceFailed},
      // Killed at the time-out long before it would end.
      {"hangs", {.sleep_seconds = 60}, 100ms, SelfReportAbsence::SourceTimedOut},
  };
  for (const auto& c : cases) {
    // Each case installs its program in a folder of its own name, so names must differ or one fake
    // would replace another.
    AgentsCliProbe probe{install_fake_agent(folder.path() / c.name, "claude", c.reply), c.timeout};
    EXPECT_EQ(probe.run().value, c.want) << c.name;
  }
  // Nothing was installed at this path, so the program cannot start; that gives SourceUnreadable,
  // not SourceFailed.
  AgentsCliProbe missing{folder / "no-claude", 20s};
  EXPECT_EQ(missing.run().value, (AgentRoster{SelfReportAbsence::SourceUnreadable}.value));
}

}  // namespace
}  // namespace tarnwick::agents
