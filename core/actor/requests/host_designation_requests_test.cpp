/*
 * These tests drive the host and designation requests directly on a core state and check three
 * traces of each scenario: the published cell, the revision counter and the jobs waiting for the
 * store. Jobs left over from the setup are drained first where a later count depends on it.
 */
#include <gtest/gtest.h>

#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

struct HostRequestsTest : ::testing::Test, CoreStateFixture {
  void add(const std::string& alias) {
    // A failing ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(state.add_remote_host(alias, std::nullopt, "2024-05-01T10:00:00.000+00:00", cell));
  }
};

TEST_F(HostRequestsTest, AnAddedHostIsAppendedPublishedAndSaved) {
  ASSERT_TRUE(state.add_remote_host("build", std::optional<std::string>("   "),
                                    "2024-05-01T10:00:00.000+00:00", cell));
  const auto& hosts = cell.read().value->settings.remote_hosts;
  ASSERT_EQ(hosts.size(), 1u);
  // A label of nothing but spaces is normalised to no label instead of being refused.
  EXPECT_EQ(hosts[0].label, std::nullopt);
  const auto jobs = take_store_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].request, PersistRequest(persist::SaveSettings{state.snapshot.settings}));
}

TEST_F(HostRequestsTest, RefusedHostsChangeNothing) {
  // Thirty-two hosts fill the list. Of the aliases tried below, host3 is a duplicate, host32 is
  // new but would be the thirty-third, one starts like a command-line option and one is empty.
  for (int i = 0; i < 32; ++i) add("host" + std::to_string(i));
  // Takes away the saves queued by the setup, so that the empty queue at the end speaks for the
  // refused requests alone.
  take_store_jobs();
  const auto revision = published_revision();
  const auto before = state.snapshot.settings.remote_hosts;
  for (const std::string alias : {"host3", "host32", "-oProxyCommand=x", ""}) {
    const auto refused = state.add_remote_host(alias, std::nullopt, "t", cell);
    ASSERT_FALSE(refused) << alias;
    EXPECT_FALSE(refused.error().message.empty());
  }
  EXPECT_EQ(state.snapshot.settings.remote_hosts, before);
  EXPECT_EQ(published_revision(), revision);
  EXPECT_TRUE(take_store_jobs().empty());
}

TEST_F(HostRequestsTest, RemovingAHostDropsItsRowsAndForgetsItsJobs) {
  add("a");
  add("b");
  // Both hosts get a row in the three lists, so the test can tell dropping the rows of one host
  // from clearing a list.
  for (const std::string alias : {"a", "b"}) {
    set_state(state.snapshot.remote_host_checks, alias,
              RemoteCheckState{RemoteCheckState::Checking{}});
    set_scan_state(state.snapshot.remote_host_scans, alias,
                   RemoteScanState{RemoteScanState::Scanned{"t", 1, {}}});
    health_mut(state.snapshot.remote_host_health, alias);
  }
  // Starts a check that is still running when its host is removed; its token is used again at the
  // end.
  const auto check = state.remote_checks.begin("a");
  take_store_jobs();
  const auto revision = published_revision();

  const auto unknown = state.remove_remote_host("c", cell);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "This SSH host is no longer in the list.");
  EXPECT_EQ(unknown.error().user_action, "Add the host again if you still want to use it.");

  ASSERT_TRUE(state.remove_remote_host("a", cell));
  const auto& shown = *cell.read().value;
  ASSERT_EQ(shown.settings.remote_hosts.size(), 1u);
  EXPECT_EQ(shown.settings.remote_hosts[0].alias, "b");
  ASSERT_EQ(shown.remote_host_checks.size(), 1u);
  EXPECT_EQ(shown.remote_host_checks[0].alias, "b");
  EXPECT_EQ(shown.remote_host_scans.size(), 1u);
  EXPECT_EQ(shown.remote_host_health.size(), 1u);
  // One publish comes before the save is queued and one after it. The refused removal of "c" added
  // none.
  EXPECT_EQ(published_revision(), revision + 2);
  EXPECT_EQ(take_store_jobs().size(), 1u);
  // The late result of the running check is recognised as belonging to a forgotten host, so it
  // cannot bring the row back.
  EXPECT_EQ(state.remote_checks.finish(check.token, "a"), RemoteFinish::Forgotten);
}

TEST_F(HostRequestsTest, DesignationsNeedALiveSessionAndAKnownAgent) {
  // No session was scanned into the registry, so this key does not resolve and both requests stop
  // before they touch the aliases.
  const SessionKey gone{Transport::Tmux, "%9", 1};
  EXPECT_FALSE(state.set_session_agent(gone, AgentKind::Codex, "t", cell));
  EXPECT_FALSE(state.clear_session_agent(gone, cell));
  EXPECT_EQ(published_revision(), 0u);
  EXPECT_TRUE(take_store_jobs().empty());
}

}  // namespace
}  // namespace tarnwick::core
