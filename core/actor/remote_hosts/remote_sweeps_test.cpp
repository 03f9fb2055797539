/*
 * Drives the per-host cleanup through the core state, standing in for the sweep adapter. The tests
 * start a sweep, take its request off the queue where they need to inspect it, and hand an outcome
 * back under the token the start returned. Results are mostly read from the published snapshot,
 * and the revision shows whether a call published at all. A host stays occupied from the start of
 * its sweep until a report with the matching token and alias comes in, even if the host is removed
 * meanwhile.
 */
#include <gtest/gtest.h>

#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

using testing::kHostAddedAt;

struct RemoteSweepsTest : ::testing::Test, CoreStateFixture {
  RemoteSweepsTest() {
    for (const char* alias : {"a", "b"}) {
      EXPECT_TRUE(state.add_remote_host(alias, std::nullopt, kHostAddedAt, cell));
    }
    // Set straight in the working snapshot, which is where a sweep reads the retention when it
    // builds its request.
    state.snapshot.settings.remote_staging_retention_days = *RetentionDays::of(3);
    take_store_jobs();
  }

  // Starts a sweep and returns its token, leaving the request in the queue. Started is also the
  // answer when the queue refuses the request, so a token alone does not prove that anything was
  // queued.
  std::uint64_t started(std::string_view alias) {
    auto start = state.sweep_remote_host(alias, *ports.remote_sweep, cell);
    EXPECT_TRUE(start.has_value());
    const auto* begun = std::get_if<RemoteSweepStart::Started>(&start->value);
    EXPECT_NE(begun, nullptr);
    return begun ? begun->token : 0;
  }

  // Searches the published snapshot rather than the working one, so a row changed in the state
  // shows up here only after a publish. Null means the host has no health row.
  const RemoteHostHealth* shown_health(std::string_view alias) const {
    for (const auto& row : cell.read().value->remote_host_health) {
      if (row.alias == alias) return &row;
    }
    return nullptr;
  }
};

TEST_F(RemoteSweepsTest, ASweepIsQueuedOncePerHostWithTheStagingRetention) {
  const auto revision = published_revision();
  const std::uint64_t token = started("a");
  EXPECT_EQ(state.sweep_remote_host("a", *ports.remote_sweep, cell),
            RemoteSweepStart{RemoteSweepStart::AlreadySweeping{}});
  const std::uint64_t other = started("b");
  // Both hosts draw from one rising sequence of tokens, so a later sweep has the larger one
  // whichever host it is for.
  EXPECT_GT(other, token);

  auto first = ports.remote_sweep->try_receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (RemoteSweepRequest{"a", token, 3}));
  auto second = ports.remote_sweep->try_receive();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->alias, "b");
  EXPECT_FALSE(ports.remote_sweep->try_receive().has_value());
  // Nothing the pages see changed yet.
  EXPECT_EQ(published_revision(), revision);
}

TEST_F(RemoteSweepsTest, AnUnknownHostIsRefusedAndNothingIsQueued) {
  // "A" differs from the configured "a" only in case, so this also pins that aliases are matched
  // exactly.
  for (std::string_view alias : {"c", "A", ""}) {
    const auto refused = state.sweep_remote_host(alias, *ports.remote_sweep, cell);
    ASSERT_FALSE(refused.has_value()) << alias;
    EXPECT_EQ(refused.error().message, "This SSH host is no longer in the list.");
    EXPECT_EQ(refused.error().user_action, "Add the host again if you still want to use it.");
  }
  EXPECT_FALSE(ports.remote_sweep->try_receive().has_value());
  // The host check comes before the sweep is begun, so a refusal leaves no entry that would block
  // a later request.
  EXPECT_TRUE(state.remote_sweeps.entries.empty());
}

TEST_F(RemoteSweepsTest, OnlyTheReportOfTheSweepStillOutIsFoldedIntoTheHealthRow) {
  // An earlier failure is planted so that the successful report can be seen to clear it.
  health_mut(state.snapshot.remote_host_health, "a").last_failure =
      RemoteHealthFailure::from(RemoteStageFailure{RemoteFailureClass::TimedOut});
  const std::uint64_t token = started("a");
  // The 2 comes back below as the cleanup's count, while 40 and 1 become the usage in the row.
  const RemoteSweepOutcome removed{RemoteSweepOutcome::Removed{2, 40, 1}};

  // Another token, or the right token named for another host, is stale.
  EXPECT_FALSE(state.apply_remote_sweep_report(token + 1, "a", "t0", removed, cell));
  EXPECT_FALSE(state.apply_remote_sweep_report(token, "b", "t0", removed, cell));
  // Taken after the two stale reports, so the single step expected below belongs to the accepted
  // one.
  const auto revision = published_revision();

  EXPECT_TRUE(state.apply_remote_sweep_report(token, "a", "t1", removed, cell));
  EXPECT_EQ(published_revision(), revision + 1);
  const RemoteHostHealth* row = shown_health("a");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->last_scan_at, "t1");
  EXPECT_EQ(row->usage, (RemoteStagingUsage{40, 1}));
  EXPECT_EQ(row->last_cleanup, (RemoteCleanupResult{RemoteCleanupResult::Removed{2}}));
  EXPECT_EQ(row->last_failure, std::nullopt);

  // The same report again changes nothing; the host may be swept again.
  EXPECT_FALSE(state.apply_remote_sweep_report(token, "a", "t2", removed, cell));
  EXPECT_EQ(shown_health("a")->last_scan_at, "t1");
  EXPECT_GT(started("a"), token);
}

TEST_F(RemoteSweepsTest, TheReportOfASweepWhoseHostWasRemovedChangesNothing) {
  const std::uint64_t token = started("a");
  ASSERT_TRUE(state.remove_remote_host("a", cell));
  ASSERT_TRUE(state.add_remote_host("a", std::nullopt, kHostAddedAt, cell));
  // The old sweep is still out, so the host added again is not swept twice at once.
  EXPECT_EQ(state.sweep_remote_host("a", *ports.remote_sweep, cell),
            RemoteSweepStart{RemoteSweepStart::AlreadySweeping{}});
  const auto revision = published_revision();

  // The report is refused and publishes nothing, yet it still ends the old sweep, which is why the
  // start at the end of the test gets a new token.
  EXPECT_FALSE(state.apply_remote_sweep_report(
      token, "a", "t1", RemoteSweepOutcome{RemoteSweepOutcome::Left{8, 2}}, cell));
  EXPECT_EQ(published_revision(), revision);
  EXPECT_EQ(shown_health("a"), nullptr);
  EXPECT_GT(started("a"), token);
}

TEST_F(RemoteSweepsTest, ASweepNoAdapterTakesFailsAtOnceAsSshUnavailable) {
  struct Case {
    const char* name;
    void (*block)(RemoteSweepQueue&);
  };
  const Case cases[] = {
      {"full",
       [](RemoteSweepQueue& queue) {
         // Sends until the queue refuses, so the case holds whatever the capacity is. These
         // requests bypass the state and leave no sweep entry behind.
         while (queue.try_send(RemoteSweepRequest{"x", 0, 1}) == support::TrySend::Sent) {
         }
       }},
      {"closed", [](RemoteSweepQueue& queue) { queue.close(); }},
  };
  for (const Case& c : cases) {
    // Each case needs its own core, since the queue is left full or closed.
    CoreStateFixture core;
    ASSERT_TRUE(core.state.add_remote_host("a", std::nullopt, kHostAddedAt, core.cell));
    auto& earlier = health_mut(core.state.snapshot.remote_host_health, "a");
    // These values must survive the failure, which is folded in with an empty time: last_scan_at
    // has to stay "t0" rather than become blank.
    earlier.last_scan_at = "t0";
    earlier.usage = RemoteStagingUsage{12, 3};
    c.block(*core.ports.remote_sweep);
    const auto revision = core.published_revision();

    const auto start = core.state.sweep_remote_host("a", *core.ports.remote_sweep, core.cell);
    ASSERT_TRUE(start.has_value()) << c.name;
    // The caller still gets Started with a token; the refusal shows only in the health row,
    // published within the same call.
    EXPECT_TRUE(std::holds_alternative<RemoteSweepStart::Started>(start->value)) << c.name;
    EXPECT_EQ(core.published_revision(), revision + 1) << c.name;
    const auto& row = core.cell.read().value->remote_host_health.at(0);
    ASSERT_TRUE(row.last_failure.has_value()) << c.name;
    EXPECT_EQ(row.last_failure->failure_class, RemoteHealthFailureClass::SshUnavailable) << c.name;
    EXPECT_EQ(row.last_failure->sentence, "Tarnwick could not start /usr/bin/ssh.") << c.name;
    EXPECT_EQ(row.last_cleanup, (RemoteCleanupResult{RemoteCleanupResult::Failed{}})) << c.name;
    // The earlier measurement stays.
    EXPECT_EQ(row.last_scan_at, "t0") << c.name;
    EXPECT_EQ(row.usage, (RemoteStagingUsage{12, 3})) << c.name;
    // Nothing is left out, so the next request may try again.
    EXPECT_TRUE(core.state.remote_sweeps.entries.empty()) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::core
