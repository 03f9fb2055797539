// The detect-only lane beside the tmux lanes in the assembled back end: an agent in a
// tmux pane the tmux scan lists is not listed a second time, and an agent in a terminal
// no lane drives is.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "platform/linux_process_info.hpp"
#include "src/transports/detect_only/scan_lane.hpp"
#include "src/transports/detect_only/scan_once.hpp"
#include "support/clock.hpp"
#include "support/test_folder.hpp"
#include "support/text.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {
namespace {

using namespace std::chrono_literals;

// Matches on the transport and on the end of the row's key id. The colon makes the tty the whole
// last part, so "pts/4" matches an id ending in ":pts/4".
bool lists_detect_only_tty(const core::AppSnapshot& snapshot, const std::string& tty) {
  return std::any_of(snapshot.sessions.begin(), snapshot.sessions.end(), [&](const auto& row) {
    return row.key.transport == core::Transport::DetectOnly && row.key.id.ends_with(":" + tty);
  });
}

TEST(WholeDropDetectOnly, AnAgentOutsideTmuxIsListedAndOneInsideOnlyOnce) {
  support::TestFolder folder;
  WholeDropHarness harness(folder.path());
  const tarnwick::testing::FakeAgentReply stays_up{"", false, 120.0, 0};
  const std::string claude =
      tarnwick::testing::install_fake_agent(folder.path() / "pane", "claude", stays_up);
  auto server = harness.start_discovered_server("agent", {claude});
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string pane = main_pane(*server);
  const std::string pane_tty(support::trim_white_space(
      tmux(*server, {"display-message", "-p", "-t", pane, "#{pane_tty}"}).stdout));
  // tmux gives the device path while ps and the scan leave out "/dev/". The check makes the later
  // substr(5) sound: "/dev/pts/4" becomes "pts/4".
  ASSERT_TRUE(pane_tty.starts_with("/dev/"));

  // A codex on a terminal `script` makes, away from the test's own ancestry.
  std::string codex =
      tarnwick::testing::install_fake_agent(folder.path() / "out", "codex", stays_up);
  ASSERT_TRUE(tarnwick::testing::start_on_own_terminal(codex));
  auto codex_pid = tarnwick::testing::wait_for_fake_agent(codex, 20s);
  ASSERT_TRUE(codex_pid.has_value());
  const std::string codex_tty(support::trim_white_space(
      exec::run("/bin/ps", {"-o", "tty=", "-p", std::to_string(*codex_pid)}, std::nullopt, 20s)
          .stdout));
  // A process without a controlling terminal has no pts name, so it fails here with the text ps
  // printed rather than as a minute of waiting for a row.
  ASSERT_TRUE(codex_tty.starts_with("pts/")) << codex_tty;

  harness.add_detect_only_lane(std::make_shared<platform::InProcessApplications>());
  auto started = harness.start();
  ASSERT_TRUE(started.has_value()) << started.error();
  // Both rows must stand in one snapshot. The codex row shows that a detect-only result has
  // reached the core, so the missing claude row checked further down cannot merely mean that the
  // lane had not reported yet.
  auto listed = harness.wait_for(
      [&](const core::AppSnapshot& snapshot) {
        const bool pane_listed =
            std::any_of(snapshot.sessions.begin(), snapshot.sessions.end(),
                        [&](const auto& row) { return row.key.id == "tmux:agent:" + pane; });
        return pane_listed && lists_detect_only_tty(snapshot, codex_tty);
      },
      60s);
  // The lane itself does find the claude in the pane: it is the merge that hides it.
  transports::detect_only::LiveReads reads(std::make_shared<platform::InProcessApplications>(),
                                           std::make_unique<platform::LinuxProcessInfo>());
  agents::ProcessProbe probe;
  // Scans directly, past the core, while both agents still run. The wait's result is asserted only
  // after the kill, so a timed-out wait does not leave the codex running.
  const core::ScanResult own =
      transports::detect_only::scan_once(1, probe, reads, support::SystemClock());
  ::kill(*codex_pid, SIGTERM);
  ASSERT_TRUE(listed.has_value()) << "the pane and the codex were never both listed";
  const auto& own_facts = std::get<std::vector<core::SessionFact>>(own.sessions);
  EXPECT_TRUE(std::any_of(own_facts.begin(), own_facts.end(), [&](const core::SessionFact& fact) {
    // The scan's own fact for the claude carries the tty without "/dev/" and the title "tmux",
    // unlike the codex, whose row is titled "Unknown terminal".
    return fact.tty == pane_tty.substr(5) && fact.title == "tmux";
  })) << "the detect-only scan did not see the claude in the pane";
  EXPECT_FALSE(lists_detect_only_tty(*listed, pane_tty.substr(5)));
  // The search cannot come back empty: the wait ended on this very snapshot because a row met the
  // same two conditions, so the iterator may be dereferenced.
  const auto codex_row =
      std::find_if(listed->sessions.begin(), listed->sessions.end(), [&](const auto& row) {
        return row.key.transport == core::Transport::DetectOnly &&
               row.key.id.ends_with(":" + codex_tty);
      });
  EXPECT_EQ(codex_row->agent, core::AgentKind::Codex);
  EXPECT_EQ(codex_row->title, "Unknown terminal");
  harness.stop();
}

}  // namespace
}  // namespace tarnwick::whole_drop
