// Jobs on SSH hosts reached through the handle, with the actor on its own thread and the
// test standing in for the SSH lanes on the remote port queues.

#include <gtest/gtest.h>

#include "core/actor/loop/running_core_fixture.hpp"

namespace tarnwick::core {
namespace {

// The SSH hosts `aliases` are configured from the start.
CoreBoot boot_with_hosts(std::vector<std::string> aliases) {
  CoreBoot boot = testing::tmux_lane_boot();
  for (auto& alias : aliases) {
    boot.settings.remote_hosts.push_back(
        RemoteHostConfig{std::move(alias), std::nullopt, "2024-05-01T10:00:00.000+00:00"});
  }
  return boot;
}

struct RemoteCore : testing::RunningCore {
  explicit RemoteCore(std::vector<std::string> aliases)
      : RunningCore(boot_with_hosts(std::move(aliases))) {}
};

TEST(CoreRemoteActor, ASweepLeavesOnTheSweepQueueAndItsReportReachesTheHealthRow) {
  RemoteCore core({"build"});
  const CoreHandle& handle = *core.handle;

  const auto refused = handle.sweep_remote_host("gone");
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->has_value());

  const auto start = handle.sweep_remote_host("build");
  ASSERT_TRUE(start.has_value() && start->has_value());
  const auto token = std::get<RemoteSweepStart::Started>((*start)->value).token;
  const auto request = core.ports.remote_sweep->try_receive();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->alias, "build");
  EXPECT_EQ(request->token, token);
  EXPECT_EQ(request->retention_days, 7u);

  EXPECT_TRUE(handle.report_remote_sweep(
      token, "build", RemoteSweepOutcome{RemoteSweepOutcome::Removed{1, 2, 0}}, "t1"));
  const auto shown = handle.snapshot();
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->remote_host_health.size(), 1u);
  EXPECT_EQ(shown->remote_host_health[0].last_cleanup,
            (RemoteCleanupResult{RemoteCleanupResult::Removed{1}}));
}

TEST(CoreRemoteActor, AConnectedCheckLeadsToAScanWhosePanesAreListed) {
  RemoteCore core({"build"});
  const CoreHandle& handle = *core.handle;

  EXPECT_EQ(handle.check_remote_host("build"),
            std::optional(support::Result<RemoteCheckStart, CoreError>(RemoteCheckStart::Started)));
  const auto check = core.ports.remote_check->try_receive();
  ASSERT_TRUE(check.has_value());
  EXPECT_TRUE(handle.report_remote_check(
      check->token, "build",
      RemoteCheckOutcome{RemoteCheckOutcome::Connected{"h", "u", "22", Multiplex::Unavailable}}));

  // The snapshot query is queued behind the report, so the scan request is out by then.
  ASSERT_TRUE(handle.snapshot().has_value());
  const auto scan = core.ports.remote_scan->try_receive();
  ASSERT_TRUE(scan.has_value());
  EXPECT_EQ(scan->aliases, std::vector<std::string>{"build"});
  EXPECT_EQ(handle.request_remote_scan(), RemoteScanStart::AlreadyScanning);

  SessionFact fact;
  fact.id = "%2";
  fact.tmux_session = "$1";
  fact.socket = SocketRef::with_container_label("/remote/build", "build");
  RemoteHostScans results = {
      {"build", RemoteScanOutcome{RemoteScanOutcome::Panes{{{fact, "build", std::nullopt}}, {}}}}};
  EXPECT_TRUE(handle.report_remote_scan(scan->token, std::move(results), "t1"));
  const auto shown = handle.snapshot();
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->sessions.size(), 1u);
  EXPECT_EQ(shown->sessions[0].key.transport, Transport::SshTmux);
  ASSERT_EQ(shown->remote_host_checks.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RemoteCheckState::Connected>(
      shown->remote_host_checks[0].state.value));
  EXPECT_EQ(handle.request_remote_scan(), RemoteScanStart::Started);
}

// A pane of tmux on the SSH host `alias`, as its scan lists it.
RemoteSessionFact remote_pane(const std::string& alias, std::string id) {
  SessionFact fact;
  fact.instance = ServerInstanceId{200, 1};
  fact.id = std::move(id);
  fact.tmux_session = "$1";
  fact.title = "agent";
  fact.socket = SocketRef::with_container_label("/remote/" + alias, alias);
  return RemoteSessionFact{fact, alias, "00ff00ff00ff00ff"};
}

// The configured hosts are scanned once as the core starts, before anyone asks, and a
// host added later once when it is added; a refused addition asks for nothing.
TEST(CoreRemoteActor, TheHostsAreScannedOnceAtStartAndAHostOnceWhenItIsAdded) {
  {
    RemoteCore none({});
    EXPECT_FALSE(none.ports.remote_scan->try_receive().has_value());
  }
  RemoteCore core({"build"});
  const CoreHandle& handle = *core.handle;
  const auto at_start = core.ports.remote_scan->try_receive();
  ASSERT_TRUE(at_start.has_value());
  EXPECT_EQ(at_start->aliases, std::vector<std::string>{"build"});
  ASSERT_TRUE(handle.report_remote_scan(at_start->token, {}, "t1"));
  ASSERT_TRUE(handle.snapshot().has_value());  // queued behind the report
  EXPECT_FALSE(core.ports.remote_scan->try_receive().has_value());

  const auto added = handle.add_remote_host("render", std::nullopt, "t2");
  ASSERT_TRUE(added && added->has_value());
  const auto on_add = core.ports.remote_scan->try_receive();
  ASSERT_TRUE(on_add.has_value());
  EXPECT_EQ(on_add->aliases, (std::vector<std::string>{"build", "render"}));
  ASSERT_TRUE(handle.report_remote_scan(on_add->token, {}, "t3"));
  const auto again = handle.add_remote_host("render", std::nullopt, "t4");
  ASSERT_TRUE(again && !again->has_value());
  ASSERT_TRUE(handle.snapshot().has_value());
  EXPECT_FALSE(core.ports.remote_scan->try_receive().has_value());
}

// The first Drop of a run, begun before the start-up scan of the hosts answers, lists
// their panes once it does, numbered after the rows it began with.
TEST(CoreRemoteActor, TheFirstDropListsTheHostsPanesOnceTheirScanAnswers) {
  RemoteCore core({"build"});
  const CoreHandle& handle = *core.handle;
  const auto at_start = core.ports.remote_scan->try_receive();
  ASSERT_TRUE(at_start.has_value());
  const auto start = handle.begin_drop("cap-a1", "t1");
  ASSERT_TRUE(start && std::holds_alternative<DropStart::Started>(start->value));
  EXPECT_TRUE(handle.snapshot()->active_drop->candidates.empty());

  EXPECT_TRUE(handle.report_remote_scan(
      at_start->token,
      {{"build", RemoteScanOutcome{RemoteScanOutcome::Panes{{remote_pane("build", "%2")}, {}}}}},
      "t2"));
  const auto shown = handle.snapshot();
  ASSERT_TRUE(shown && shown->active_drop);
  ASSERT_EQ(shown->active_drop->candidates.size(), 1u);
  EXPECT_EQ(shown->active_drop->candidates[0].entry.key.id, "sshTmux:build:%2");
  EXPECT_EQ(shown->active_drop->candidates[0].number, std::optional<std::uint8_t>(1));
  EXPECT_FALSE(shown->active_drop->candidates[0].invalidation);
}

}  // namespace
}  // namespace tarnwick::core
