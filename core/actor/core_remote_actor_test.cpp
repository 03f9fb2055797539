// Jobs on SSH hosts reached through the handle, with the actor on its own thread and the
// test standing in for the SSH lanes on the remote port queues.

#include <gtest/gtest.h>

#include <thread>

#include "core/actor/core_build.hpp"
#include "core/actor/core_handle.hpp"

namespace tarnwick::core {
namespace {

// Runs a core with the given SSH hosts on its own thread. The thread is the last member, so it is
// destroyed first: its destructor asks for a stop and joins while the queues and the handle still
// exist.
struct RemoteCore {
  std::shared_ptr<support::FakeClock> clock = std::make_shared<support::FakeClock>(
      support::WallInstant{std::chrono::hours(480'000)}, std::chrono::seconds(0));
  std::shared_ptr<SnapshotCell> snapshots;
  PortQueues ports;
  // Optional because a handle has no default constructor and exists only after the build.
  std::optional<CoreHandle> handle;
  std::jthread thread;

  explicit RemoteCore(std::vector<std::string> aliases) {
    CoreBoot boot;
    boot.started_at = clock->monotonic_now();
    boot.lanes = ScanLanes{false, false, false, false, false};
    for (auto& alias : aliases) {
      boot.settings.remote_hosts.push_back(
          RemoteHostConfig{std::move(alias), std::nullopt, "2024-05-01T10:00:00.000+00:00"});
    }
    CoreParts parts = build_with(std::move(boot), clock);
    snapshots = parts.snapshots;
    ports = parts.ports;
    handle.emplace(parts.handle);
    thread = std::jthread(
        [actor = std::move(parts.actor)](std::stop_token stop) mutable { actor.run(stop); });
  }
};

TEST(CoreRemoteActor, ASweepLeavesOnTheSweepQueueAndItsReportReachesTheHealthRow) {
  RemoteCore core({"build"});
  const CoreHandle& handle = *core.handle;

  // "gone" is not a configured host: the actor answers, so the outer optional is filled, and the
  // inner result is the refusal.
  const auto refused = handle.sweep_remote_host("gone");
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->has_value());

  const auto start = handle.sweep_remote_host("build");
  ASSERT_TRUE(start.has_value() && start->has_value());
  const auto token = std::get<RemoteSweepStart::Started>((*start)->value).token;
  // Taken without waiting, since the request is queued before the call above returns. The first
  // one found is for "build", so the refused sweep left nothing in the queue.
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
  // Of the reported 1, 2 and 0 the health row keeps only the first.
  EXPECT_EQ(shown->remote_host_health[0].last_cleanup,
            (RemoteCleanupResult{RemoteCleanupResult::Removed{1}}));
}

}  // namespace
}  // namespace tarnwick::core
