/*
 * Tests connection checks on the core state directly, without the actor's thread. The test plays
 * the check adapter: it takes a request from the check queue, keeps its token and reports an
 * outcome under that token. The row shown for the host, the published revision and the scan queue
 * then tell what the answer did. Several cases turn on a check that outlives its host's removal.
 */
#include <gtest/gtest.h>

#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

using testing::kHostAddedAt;

const RemoteCheckOutcome kConnected{
    RemoteCheckOutcome::Connected{"build.example", "dev", "22", Multiplex::Shared}};

// Two configured hosts, "a" and "b".
struct CheckingCore : CoreStateFixture {
  // The checks in here are EXPECT because GoogleTest's ASSERT macros return from the function,
  // which a constructor does not allow.
  CheckingCore() {
    for (const char* alias : {"a", "b"}) {
      EXPECT_TRUE(state.add_remote_host(alias, std::nullopt, kHostAddedAt, cell));
    }
    take_store_jobs();
  }

  support::Result<RemoteCheckStart, CoreError> check(std::string_view alias) {
    return state.check_remote_host(alias, *ports.remote_check, cell);
  }
  bool report(std::uint64_t token, std::string_view alias, RemoteCheckOutcome outcome) {
    return state.apply_remote_check_report(token, alias, std::move(outcome), *ports.remote_scan,
                                           cell);
  }
  // Starts a check and takes its request off the queue, as an adapter would, leaving the check out
  // until report is called with the returned token. A missing request fails the test but still
  // returns 0, so the empty optional is never dereferenced.
  std::uint64_t checked(std::string_view alias) {
    EXPECT_EQ(check(alias), RemoteCheckStart::Started);
    auto request = ports.remote_check->try_receive();
    EXPECT_TRUE(request.has_value());
    EXPECT_EQ(request ? request->alias : "", alias);
    return request ? request->token : 0;
  }
  // Reads the published snapshot rather than the working state, so a change made without a publish
  // is not seen here.
  std::optional<RemoteCheckState> shown(std::string_view alias) const {
    for (const auto& row : cell.read().value->remote_host_checks) {
      if (row.alias == alias) return row.state;
    }
    return std::nullopt;
  }
};

// CheckingCore is kept apart from the gtest base so that table-driven tests can also build one per
// case.
struct RemoteChecksTest : ::testing::Test, CheckingCore {};

const RemoteCheckState kChecking{RemoteCheckState::Checking{}};

TEST_F(RemoteChecksTest, ACheckShowsCheckingAndIsNotStartedTwice) {
  const auto revision = published_revision();
  const std::uint64_t token = checked("a");
  EXPECT_EQ(shown("a"), kChecking);
  EXPECT_EQ(published_revision(), revision + 1);

  EXPECT_EQ(check("a"), RemoteCheckStart::AlreadyChecking);
  EXPECT_FALSE(ports.remote_check->try_receive().has_value());
  // The repeated request found the Checking row in place and the host not forgotten, so there was
  // nothing to publish.
  EXPECT_EQ(published_revision(), revision + 1);
  // The check on "a" does not hold back one on "b", and tokens rise across hosts, not per host.
  EXPECT_GT(checked("b"), token);

  const auto refused = check("c");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "This SSH host is no longer in the list.");
  EXPECT_EQ(refused.error().user_action, "Add the host again if you still want to use it.");
}

TEST_F(RemoteChecksTest, TheAnswerOfTheCheckStillOutIsShownAndAConnectionStartsAScan) {
  struct Case {
    const char* name;
    RemoteCheckOutcome outcome;
    RemoteCheckState state;
    bool scans;
  };
  const Case cases[] = {
      {"connected", kConnected,
       RemoteCheckState{RemoteCheckState::Connected{"build.example", "dev", "22", Multiplex::Shared,
                                                    std::nullopt}},
       true},
      {"failed", RemoteCheckOutcome{RemoteFailureClass::HostKeyUnknown},
       RemoteCheckState{RemoteFailedState::of(RemoteFailureClass::HostKeyUnknown, "a")}, false},
  };
  for (const Case& c : cases) {
    // A core of its own for each case, because a connected answer leaves a scan in flight.
    CheckingCore t;
    const std::uint64_t token = t.checked("a");
    // A token of another check, or this token for another host, is not this check's answer.
    EXPECT_FALSE(t.report(token + 1, "a", c.outcome)) << c.name;
    EXPECT_FALSE(t.report(token, "b", c.outcome)) << c.name;
    EXPECT_EQ(t.shown("a"), kChecking) << c.name;

    EXPECT_TRUE(t.report(token, "a", c.outcome)) << c.name;
    EXPECT_EQ(t.shown("a"), c.state) << c.name;
    const auto scan = t.ports.remote_scan->try_receive();
    EXPECT_EQ(scan.has_value(), c.scans) << c.name;
    if (scan) {
      // The scan covers both configured hosts, not only the one that has just connected.
      EXPECT_EQ(scan->aliases, (std::vector<std::string>{"a", "b"})) << c.name;
    }
    // Answered once only.
    EXPECT_FALSE(t.report(token, "a", kConnected)) << c.name;
    // The repeated report says connected in both cases, so had it been accepted, the failed row
    // would have changed.
    EXPECT_EQ(t.shown("a"), c.state) << c.name;
  }
}

TEST_F(RemoteChecksTest, AConnectionWhileAScanIsOutStartsNoSecondScan) {
  // The request is taken off the queue but never reported on, so the scan stays in flight and a
  // later request in the queue could only be a second one.
  ASSERT_EQ(state.request_remote_scan(*ports.remote_scan, cell), RemoteScanStart::Started);
  ASSERT_TRUE(ports.remote_scan->try_receive().has_value());
  const std::uint64_t token = checked("a");
  EXPECT_TRUE(report(token, "a", kConnected));
  EXPECT_FALSE(ports.remote_scan->try_receive().has_value());
  EXPECT_TRUE(state.remote_scan_in_flight);
}

TEST_F(RemoteChecksTest, ACheckNoAdapterTakesShowsSshUnavailableAtOnce) {
  struct Case {
    const char* name;
    void (*block)(RemoteCheckQueue&);
  };
  const Case cases[] = {
      {"full",
       [](RemoteCheckQueue& queue) {
         // Sends until the queue stops accepting. These requests go straight to the queue and
         // bypass the state, so no check counts as out for them.
         while (queue.try_send(RemoteCheckRequest{"x", 0}) == support::TrySend::Sent) {
         }
       }},
      {"closed", [](RemoteCheckQueue& queue) { queue.close(); }},
  };
  for (const Case& c : cases) {
    CheckingCore t;
    c.block(*t.ports.remote_check);
    // Started is returned even though nothing was sent: the failure reaches the user through the
    // host's row, not through the reply.
    EXPECT_EQ(t.check("a"), RemoteCheckStart::Started) << c.name;
    const auto state = t.shown("a");
    ASSERT_TRUE(state.has_value()) << c.name;
    const auto* failed = std::get_if<RemoteFailedState>(&state->value);
    ASSERT_NE(failed, nullptr) << c.name;
    EXPECT_EQ(failed->failure_class, RemoteFailureClass::SshUnavailable) << c.name;
    EXPECT_EQ(failed->command, "/usr/bin/ssh -V") << c.name;
    // Nothing is out, so the next check may try again.
    EXPECT_TRUE(t.state.remote_checks.entries.empty()) << c.name;
  }
}

TEST_F(RemoteChecksTest, AHostRemovedDuringItsCheckAndAddedAgainWaitsForTheOldAnswer) {
  const std::uint64_t old = checked("a");
  // Removal takes the row at once, but the check stays out as forgotten until its answer arrives.
  ASSERT_TRUE(state.remove_remote_host("a", cell));
  EXPECT_EQ(shown("a"), std::nullopt);
  ASSERT_TRUE(state.add_remote_host("a", std::nullopt, kHostAddedAt, cell));

  // The old check is still out: no second one, but the page shows that one runs.
  auto revision = published_revision();
  // The first request after the host is back finds no row, so it sets Checking and publishes once.
  // The second finds that row and publishes nothing.
  EXPECT_EQ(check("a"), RemoteCheckStart::AlreadyChecking);
  EXPECT_FALSE(ports.remote_check->try_receive().has_value());
  EXPECT_EQ(shown("a"), kChecking);
  EXPECT_EQ(published_revision(), revision + 1);
  // Asking again shows nothing new.
  EXPECT_EQ(check("a"), RemoteCheckStart::AlreadyChecking);
  EXPECT_EQ(published_revision(), revision + 1);

  // The old answer belongs to the host as it was: it is dropped and takes the row along.
  revision = published_revision();
  // False although the token matches, because the check was forgotten. The return comes before the
  // scan request, so a connected outcome starts no scan.
  EXPECT_FALSE(report(old, "a", kConnected));
  EXPECT_EQ(shown("a"), std::nullopt);
  EXPECT_EQ(published_revision(), revision + 1);
  EXPECT_FALSE(ports.remote_scan->try_receive().has_value());

  // With the old answer in, the host is free for a new check, which gets a higher token.
  EXPECT_GT(checked("a"), old);
  EXPECT_EQ(shown("a"), kChecking);
}

// Removal already took the row and nobody asked for a check since, so the late answer has no
// Checking row to erase and no reason to publish.
TEST_F(RemoteChecksTest, TheOldAnswerOfARemovedHostPublishesNothingWhenNoRowWaits) {
  const std::uint64_t old = checked("a");
  ASSERT_TRUE(state.remove_remote_host("a", cell));
  const auto revision = published_revision();
  EXPECT_FALSE(report(old, "a", RemoteCheckOutcome{RemoteFailureClass::Unreachable}));
  EXPECT_EQ(published_revision(), revision);
  // The late answer still ends the check's entry; left behind, it would make later checks of this
  // host answer AlreadyChecking.
  EXPECT_TRUE(state.remote_checks.entries.empty());
}

}  // namespace
}  // namespace tarnwick::core
