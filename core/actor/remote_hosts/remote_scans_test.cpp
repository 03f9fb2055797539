#include <gtest/gtest.h>

#include <algorithm>

#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

using testing::kHostAddedAt;

// A pane as the scan of `host` found it; `claimed` is the host the fact names.
RemoteSessionFact pane(std::string claimed, std::string id) {
  SessionFact fact;
  fact.instance = ServerInstanceId{200, 1};
  fact.id = std::move(id);
  fact.tmux_session = "$1";
  fact.title = "work";
  fact.current_command = "zsh";
  fact.cwd = "/home/dev";
  fact.socket = SocketRef::with_container_label("/remote/" + claimed, claimed);
  fact.server_version = "3.3a";
  fact.tty = "/dev/pts/1";
  fact.pid = 10;
  return RemoteSessionFact{fact, claimed, "00ff00ff00ff00ff"};
}

RemoteScanOutcome panes(std::vector<RemoteSessionFact> facts) {
  return RemoteScanOutcome{RemoteScanOutcome::Panes{std::move(facts), {}}};
}

// Three configured hosts, "a", "b" and "c".
struct ScanningCore : CoreStateFixture {
  ScanningCore() {
    for (const char* alias : {"a", "b", "c"}) {
      EXPECT_TRUE(state.add_remote_host(alias, std::nullopt, kHostAddedAt, cell));
    }
    take_store_jobs();
  }

  RemoteScanStart request() { return state.request_remote_scan(*ports.remote_scan, cell); }
  std::uint64_t started() {
    EXPECT_EQ(request(), RemoteScanStart::Started);
    auto queued = ports.remote_scan->try_receive();
    EXPECT_TRUE(queued.has_value());
    return queued ? queued->token : 0;
  }
  bool report(std::uint64_t token, RemoteHostScans results, std::string_view at = "t1") {
    return state.apply_remote_scan_report(token, std::move(results), at, *ports.remote_scan, cell);
  }

  // The pane ids of the listed remote sessions, in order.
  std::vector<std::string> listed() const {
    std::vector<std::string> ids;
    for (const auto& row : cell.read().value->sessions) {
      if (row.key.transport == Transport::SshTmux) ids.push_back(row.key.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::optional<RemoteScanState> shown(std::string_view alias) const {
    for (const auto& row : cell.read().value->remote_host_scans) {
      if (row.alias == alias) return row.state;
    }
    return std::nullopt;
  }
};

struct RemoteScansTest : ::testing::Test, ScanningCore {};

RemoteScanState failed_state(RemoteFailureClass failure, std::string_view alias) {
  return RemoteScanState{RemoteFailedState::of(failure, alias)};
}

TEST_F(RemoteScansTest, OneScanCoversEveryHostInListOrderAndIsNotStartedTwice) {
  CoreStateFixture empty;
  EXPECT_EQ(empty.state.request_remote_scan(*empty.ports.remote_scan, empty.cell),
            RemoteScanStart::NoHosts);
  EXPECT_FALSE(empty.ports.remote_scan->try_receive().has_value());

  const auto revision = published_revision();
  EXPECT_EQ(request(), RemoteScanStart::Started);
  const auto queued = ports.remote_scan->try_receive();
  ASSERT_TRUE(queued.has_value());
  EXPECT_EQ(queued->aliases, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(request(), RemoteScanStart::AlreadyScanning);
  EXPECT_FALSE(ports.remote_scan->try_receive().has_value());
  EXPECT_EQ(published_revision(), revision);
  // An update must not be installed under a scan that is still out.
  EXPECT_TRUE(state.has_pending_work());
}

TEST_F(RemoteScansTest, AReportSetsEachConfiguredHostsRowAndRegistersOnlyItsOwnPanes) {
  const std::uint64_t token = started();
  ASSERT_TRUE(state.remove_remote_host("c", cell));
  const RemoteHostScans results = {
      // "a" also claims a pane of "b": that fact is dropped.
      {"a", panes({pane("a", "%1"), pane("b", "%7")})},
      {"b", RemoteScanOutcome{RemoteScanOutcome::TmuxMissing{}}},
      // "c" was removed while the scan ran.
      {"c", panes({pane("c", "%3")})},
  };
  const auto revision = published_revision();
  EXPECT_TRUE(report(token, results, "t1"));
  EXPECT_EQ(published_revision(), revision + 1);
  EXPECT_FALSE(state.remote_scan_in_flight);

  EXPECT_EQ(listed(), (std::vector<std::string>{"sshTmux:a:%1"}));
  EXPECT_EQ(shown("a"), (RemoteScanState{RemoteScanState::Scanned{"t1", 2, std::nullopt}}));
  EXPECT_EQ(shown("b"),
            (RemoteScanState{RemoteScanState::NoTmux{std::string(kTmuxMissingMessage),
                                                     std::string(kTmuxMissingUserAction)}}));
  EXPECT_EQ(shown("c"), std::nullopt);
}

TEST_F(RemoteScansTest, EachAppliedReportReplacesTheRemoteSessions) {
  EXPECT_TRUE(report(started(), {{"a", panes({pane("a", "%1"), pane("a", "%2")})}}));
  EXPECT_EQ(listed(), (std::vector<std::string>{"sshTmux:a:%1", "sshTmux:a:%2"}));
  // The next report carries a newer epoch, so the registry takes it.
  EXPECT_TRUE(report(started(), {{"a", panes({pane("a", "%2")})},
                                 {"b", RemoteScanOutcome{RemoteFailureClass::TimedOut}}}));
  EXPECT_EQ(listed(), (std::vector<std::string>{"sshTmux:a:%2"}));
  EXPECT_EQ(shown("b"), failed_state(RemoteFailureClass::TimedOut, "b"));
}

// A host whose scan did not answer, or that the scan did not ask, cannot tell that its
// panes ended: they stay listed under the same keys, and the Drop showing one still
// offers it. A host that answered without a pane has lost it.
TEST(RemoteScans, OnlyAHostThatAnsweredChangesItsPanes) {
  struct Case {
    const char* why;
    std::optional<RemoteScanOutcome> second;  // none: "a" is not in the report
    bool kept;
  };
  const Case cases[] = {
      {"the host timed out", RemoteScanOutcome{RemoteFailureClass::TimedOut}, true},
      {"the host could not be reached", RemoteScanOutcome{RemoteFailureClass::Unreachable}, true},
      {"ssh failed in a way it could not name", RemoteScanOutcome{RemoteFailureClass::Unclassified},
       true},
      {"the report has no answer for the host", std::nullopt, true},
      {"the host listed its panes without this one", panes({pane("a", "%2")}), false},
      {"the host has no tmux any more", RemoteScanOutcome{RemoteScanOutcome::TmuxMissing{}}, false},
      {"the host's pane list could not be read",
       RemoteScanOutcome{RemoteScanOutcome::PaneListUnreadable{}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScanningCore t;
    ASSERT_TRUE(
        t.report(t.started(), {{"a", panes({pane("a", "%1")})}, {"b", panes({pane("b", "%5")})}}));
    const SessionKey listed = t.state.snapshot.sessions.at(0).key;
    ASSERT_EQ(listed.id, "sshTmux:a:%1");
    begin_drop(t.state, {ContextBundleItem::available("cap-a")}, "t1", t.cell);

    RemoteHostScans second = {{"b", panes({pane("b", "%5")})}};
    if (c.second) second.emplace_back("a", *c.second);
    ASSERT_TRUE(t.report(t.started(), std::move(second), "t2"));
    EXPECT_EQ(t.state.registry.is_current(listed), c.kept);
    const auto& candidate = t.state.snapshot.active_drop->candidates.at(0);
    ASSERT_EQ(candidate.entry.key, listed);
    EXPECT_EQ(candidate.invalidation,
              c.kept ? std::nullopt : std::optional(CandidateInvalidation::Departed));
    // The other host's pane is untouched either way.
    EXPECT_TRUE(
        t.state.registry.is_current(t.state.snapshot.active_drop->candidates.at(1).entry.key));
  }
}

// A host added while a scan was out is not in it: it is scanned as soon as that scan's
// report is in, with every host configured then.
TEST_F(RemoteScansTest, AHostAddedWhileAScanRunsIsScannedAfterIt) {
  const std::uint64_t token = started();
  ASSERT_TRUE(state.add_remote_host("d", std::nullopt, kHostAddedAt, cell));
  EXPECT_EQ(request(), RemoteScanStart::AlreadyScanning);
  EXPECT_FALSE(ports.remote_scan->try_receive().has_value());

  EXPECT_TRUE(report(token, {{"a", panes({})}, {"b", panes({})}, {"c", panes({})}}));
  const auto next = ports.remote_scan->try_receive();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->aliases, (std::vector<std::string>{"a", "b", "c", "d"}));
  // A report that covered every host asks for nothing more.
  EXPECT_TRUE(report(next->token, {}));
  EXPECT_FALSE(ports.remote_scan->try_receive().has_value());
}

TEST_F(RemoteScansTest, AReportForNoScanOutChangesNothing) {
  EXPECT_FALSE(report(0, {{"a", panes({pane("a", "%1")})}}));
  const std::uint64_t token = started();
  const auto revision = published_revision();
  EXPECT_FALSE(report(token + 1, {{"a", panes({pane("a", "%1")})}}));
  EXPECT_EQ(published_revision(), revision);
  EXPECT_TRUE(state.remote_scan_in_flight);
  EXPECT_TRUE(report(token, {}));
  EXPECT_FALSE(report(token, {{"a", panes({pane("a", "%1")})}}));
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(shown("a"), std::nullopt);
}

TEST_F(RemoteScansTest, AScanNoAdapterTakesFailsEveryHostAndForgetsTheirPanes) {
  struct Case {
    const char* name;
    void (*block)(RemoteScanQueue&);
  };
  const Case cases[] = {
      {"full",
       [](RemoteScanQueue& queue) {
         queue.try_send(RemoteScanRequest{{"x"}, 0});
       }},
      {"closed", [](RemoteScanQueue& queue) { queue.close(); }},
  };
  for (const Case& c : cases) {
    ScanningCore t;
    ASSERT_TRUE(t.report(t.started(), {{"a", panes({pane("a", "%1")})}})) << c.name;
    ASSERT_EQ(t.listed().size(), 1u) << c.name;
    c.block(*t.ports.remote_scan);
    const auto revision = t.published_revision();

    EXPECT_EQ(t.request(), RemoteScanStart::QueueUnavailable) << c.name;
    EXPECT_EQ(t.published_revision(), revision + 1) << c.name;
    EXPECT_TRUE(t.listed().empty()) << c.name;
    for (const char* alias : {"a", "b", "c"}) {
      EXPECT_EQ(t.shown(alias), failed_state(RemoteFailureClass::SshUnavailable, alias))
          << c.name << " " << alias;
    }
    // Nothing is out, so the next request may try again.
    EXPECT_FALSE(t.state.remote_scan_in_flight) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::core
