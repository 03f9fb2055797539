// The services reached through the handle, with the actor on its own thread and the test
// standing in for the lanes on the port queues.

#include <gtest/gtest.h>

#include "core/actor/loop/running_core_fixture.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;

using testing::kDefaultSocket;

struct ServicesCore : testing::RunningCore {
  // The base class is built before this member, so its clock is ready to be read here. The due
  // times below are counted from this instant.
  support::MonotonicInstant started = clock->monotonic_now();

  ServicesCore() : RunningCore(testing::tmux_lane_boot()) {}
};

// Answers a scan with one listed pane. Transport and epoch are copied from the request so that the
// result belongs to it; token and revision are passed separately to report_scan_outcome.
ScanResult tmux_result(const ScanRequest& request) {
  SessionFact pane;
  pane.instance = ServerInstanceId{100, 1};
  pane.id = "%1";
  pane.tmux_session = "$1";
  pane.title = "work";
  pane.current_command = "zsh";
  pane.socket = SocketRef::from_path(kDefaultSocket);
  pane.server_version = "3.3a";
  ScanResult result;
  result.transport = request.transport;
  result.epoch = request.epoch;
  result.sessions = std::vector<SessionFact>{pane};
  result.outcomes = {
      SocketOutcome{SocketRef::from_path(kDefaultSocket), SocketResultKind::Listed, {}, false}};
  result.observed_at = "2024-05-01T10:00:00.000+00:00";
  result.socket_count = 1;
  return result;
}

TEST(CoreServicesActor, AScanTickQueuesAScanWhoseReportListsTheSessions) {
  ServicesCore core;
  const CoreHandle& handle = *core.handle;

  const auto next = handle.scan_tick(core.started);
  ASSERT_TRUE(next.has_value());
  // The first tick dispatches at once and answers the next due time, one period of 2 s later.
  EXPECT_EQ(*next, core.started + 2s);
  // Waits for the request, while the later checks use try_receive and expect the queue to be
  // settled already.
  auto request = core.ports.scan->receive();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->transport, Transport::Tmux);

  // While the scan is out, a priority scan is skipped and a stale report is dropped.
  EXPECT_EQ(handle.request_priority_scan(Transport::Tmux), ScanTrigger::Skipped);
  // The token is one too high. The call is still true because it reports only the sending; the
  // empty session list below shows that the report was dropped.
  EXPECT_TRUE(
      handle.report_scan_outcome(request->token + 1, request->revision, tmux_result(*request)));
  ASSERT_TRUE(handle.snapshot().has_value());
  EXPECT_TRUE(handle.snapshot()->sessions.empty());

  // The handle stamps the report's arrival: the next scan is due a period after it.
  core.clock->advance(500ms);
  const auto arrival = core.clock->monotonic_now();
  // The right token is still accepted after the stale report, so dropping that one did not end the
  // scan in flight.
  EXPECT_TRUE(handle.report_scan_outcome(request->token, request->revision, tmux_result(*request)));
  const auto shown = handle.snapshot();
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->sessions.size(), 1u);
  EXPECT_EQ(shown->sessions[0].key.transport, Transport::Tmux);
  EXPECT_EQ(shown->scan_period_ms, 2000u);
  // The arrival is at 0.5 s, so the next scan is due at 2.5 s. A tick at 1 s is too early: it
  // answers the due time and, as the next line checks, queues nothing.
  EXPECT_EQ(handle.scan_tick(core.started + 1s), std::optional(arrival + 2s));
  EXPECT_FALSE(core.ports.scan->try_receive().has_value());

  // Now idle, the slot takes a priority scan.
  EXPECT_EQ(handle.request_priority_scan(Transport::Tmux), ScanTrigger::Dispatched);
  auto priority = core.ports.scan->try_receive();
  ASSERT_TRUE(priority.has_value());
  // Both numbers grow with each dispatch, so a late report of the first scan cannot be taken for
  // one of the second.
  EXPECT_GT(priority->epoch, request->epoch);
  EXPECT_GT(priority->token, request->token);
}

TEST(CoreServicesActor, PermissionAndHostRequestsAreAnsweredThroughTheHandle) {
  ServicesCore core;
  const CoreHandle& handle = *core.handle;

  const auto gate = handle.request_permission_ticket(PermissionRequirement::Iterm2Automation);
  ASSERT_TRUE(gate.has_value());
  // The gate answers at once that consent is awaited, and the permission lane gets an Inspect
  // request to find out the actual state.
  EXPECT_TRUE(std::holds_alternative<permission_gate::AwaitingConsent>(*gate));
  auto inspect = core.ports.permission->try_receive();
  ASSERT_TRUE(inspect.has_value());
  EXPECT_EQ(inspect->kind, PermissionRequestKind::Inspect);
  EXPECT_EQ(handle.answer_permission_prompt("no-such-prompt", true),
            PermissionConsentResult::UnknownPrompt);

  const auto added = handle.add_remote_host("build-1", "Build", core.clock->now());
  ASSERT_TRUE(added.has_value());
  EXPECT_TRUE(added->has_value());
  // The alias alone identifies a host: a second add without a label is refused, and the list still
  // has one entry.
  const auto again = handle.add_remote_host("build-1", std::nullopt, core.clock->now());
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
  ASSERT_EQ(handle.snapshot()->settings.remote_hosts.size(), 1u);
  const auto removed = handle.remove_remote_host("build-1");
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->has_value());
  EXPECT_TRUE(handle.snapshot()->settings.remote_hosts.empty());

  // No scan has run in this test, so the key names no listed session and clearing its agent is
  // answered as Stale.
  const auto cleared = handle.clear_session_agent(SessionKey{Transport::Tmux, "tmux:x:%9", 1});
  ASSERT_TRUE(cleared.has_value());
  ASSERT_FALSE(cleared->has_value());
  EXPECT_EQ(cleared->error().kind, CoreError::Kind::Stale);
}

}  // namespace
}  // namespace tarnwick::core
