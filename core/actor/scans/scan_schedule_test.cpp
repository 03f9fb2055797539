/*
 * Drives the scan timing rules with hand-set instants, so no test waits on a real clock. In the
 * fixture tests a tick puts requests on the scan queue, take_scans drains them, and report feeds
 * an answer back through apply_scan_report; the checks then read the slots, the outstanding table,
 * the counters and the published snapshot. A request has to be taken from the queue before it can
 * be answered. The ScanScheduler tests use the bare scheduler without queue or core state.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using testing::CoreStateFixture;

// Well above zero, so a test can also step to an instant before the start.
const support::MonotonicInstant t0{std::chrono::hours(1)};

// Both lanes fall due at t0 and tmux comes first, which fixes the order of epochs and tokens.
// Tests that count misses or reclaims swap in a scheduler with tmux alone.
struct ScanScheduleTest : ::testing::Test, CoreStateFixture {
  ScanScheduleTest() {
    state.scans.scheduler = ScanScheduler({Transport::Tmux, Transport::Iterm2}, Settings{}, t0);
  }

  // Empties the queue, so that at(0) after a later tick is the newest scan and not a leftover.
  std::vector<ScanRequest> take_scans() {
    std::vector<ScanRequest> scans;
    while (auto scan = ports.scan->try_receive()) scans.push_back(std::move(*scan));
    return scans;
  }

  std::optional<support::MonotonicInstant> tick(support::MonotonicInstant now) {
    return state.on_scan_tick(now, *ports.scan, cell);
  }

  // Echoes the request's transport and epoch, which a report must match to be accepted. The
  // session list is set but empty: a scan that worked and found nothing.
  static ScanResult result_for(const ScanRequest& request, std::uint64_t sockets = 1) {
    ScanResult result;
    result.transport = request.transport;
    result.epoch = request.epoch;
    result.sessions = std::vector<SessionFact>{};
    result.observed_at = "2024-05-01T10:00:00.000+00:00";
    result.socket_count = sockets;
    return result;
  }

  // Answers with the request's own token and revision. `arrival` is the instant from which the
  // next period is counted, and without a failure the report counts as a success.
  void report(const ScanRequest& request, support::MonotonicInstant arrival,
              std::optional<ScanFailure> failure = std::nullopt) {
    ScanResult result = result_for(request);
    result.failure = failure;
    state.apply_scan_report(request.token, request.revision, arrival, std::move(result), cell);
  }

  // Dereferences without a check, so the transport must have a slot.
  const TransportSlot& slot(Transport transport) { return *state.scans.scheduler.slot(transport); }
};

TEST(ScanPeriodTest, FollowsTheCostOfTheScan) {
  struct Case {
    Transport transport;
    std::uint64_t sockets;
    std::uint64_t sessions;
    std::chrono::seconds period;
  };
  // Three sockets round up to two pairs, giving 4 s; 450 sessions round up to three groups of 200,
  // giving 6 s, and the larger wins. Zero sockets count as one, and 201 sessions are the first to
  // need a second group. The 20 s lanes ignore both counts.
  const Case cases[] = {
      {Transport::Tmux, 3, 10, 4s},          {Transport::Tmux, 3, 450, 6s},
      {Transport::Tmux, 0, 0, 2s},           {Transport::Cmux, 7, 200, 8s},
      {Transport::Tmux, 1, 201, 4s},         {Transport::Iterm2, 40, 5000, 20s},
      {Transport::DetectOnly, 1, 0, 20s},    {Transport::Ghostty, 1, 0, 20s},
      {Transport::AppleTerminal, 9, 0, 20s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan_period(c.transport, c.sockets, c.sessions), c.period)
        << json_name(c.transport) << " " << c.sockets << " " << c.sessions;
  }
}

TEST_F(ScanScheduleTest, ADueTickDispatchesEachSlotWithTheCurrentTokenAndRevision) {
  // Brings the revision to 1, which both scans must then carry.
  state.publish(cell);
  state.dispatch_port_request(persist::CheckDurability{});  // token 0 goes to the store
  EXPECT_EQ(tick(t0), t0 + 2s);                             // tmux is due again first
  const auto scans = take_scans();
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].transport, Transport::Tmux);
  // Epochs start at 1 because the counter is raised before it is returned, whereas tokens start at
  // 0.
  EXPECT_EQ(scans[0].epoch, 1u);
  EXPECT_EQ(scans[0].token, 1u);
  EXPECT_EQ(scans[0].revision, 1u);
  EXPECT_EQ(scans[0].unit_budget, 800ms);
  EXPECT_EQ(scans[1].transport, Transport::Iterm2);
  EXPECT_EQ(scans[1].epoch, 2u);
  EXPECT_EQ(scans[1].token, 2u);
  EXPECT_EQ(scans[1].unit_budget, 2s);
  EXPECT_FALSE(scans[1].automation_ticket);  // iTerm2 automation is not granted
  const auto& entry = std::get<OutstandingRequest::Scan>(state.outstanding.at(1).value);
  // Two periods plus one unit budget: with no report yet, tmux counts as having one socket.
  EXPECT_EQ(entry.deadline, t0 + 2 * 2s + 800ms);
}

TEST(ScanSchedulerTest, TicksWhileAScanIsOutBackOffUpToEightPeriods) {
  ScanScheduler scheduler({Transport::Tmux}, Settings{}, t0);
  // An early tick leaves the slot as it was, so the one at t0 can still dispatch.
  EXPECT_EQ(scheduler.on_tick(t0 - 1s, Transport::Tmux, 2s).kind, ScanTick::Kind::NotDue);
  EXPECT_EQ(scheduler.on_tick(t0, Transport::Tmux, 2s),
            (ScanTick{ScanTick::Kind::Dispatch, 1, Transport::Tmux}));
  auto now = t0 + 2s;
  // The first scan is left unanswered and each tick lands exactly on the due time. Misses run 1,
  // 2, 3, 4, so the waits are 4, 8, 16 and again 16 s.
  for (const auto factor : {2, 4, 8, 8}) {
    EXPECT_EQ(scheduler.on_tick(now, Transport::Tmux, 2s).kind, ScanTick::Kind::Missed);
    EXPECT_EQ(scheduler.slot(Transport::Tmux)->next_due, now + factor * 2s) << factor;
    now = scheduler.slot(Transport::Tmux)->next_due;
  }
  EXPECT_EQ(scheduler.last_epoch(), 1u);  // a miss takes no epoch
  EXPECT_EQ(scheduler.on_tick(now, Transport::Cmux, 2s).kind, ScanTick::Kind::NoSlot);
}

TEST(ScanSchedulerTest, ForcedOffLanesAndAMissingStartMakeNoSlot) {
  Settings settings;
  settings.ghostty_activation = TransportActivation::ForcedOff;
  const ScanScheduler scheduler({Transport::Tmux, Transport::Ghostty, Transport::Cmux}, settings,
                                t0);
  // Leaving Ghostty out does not disturb the order of the lanes around it.
  EXPECT_EQ(scheduler.slot_transports(),
            (std::vector<Transport>{Transport::Tmux, Transport::Cmux}));
  EXPECT_TRUE(ScanScheduler({Transport::Tmux}, settings, std::nullopt).slot_transports().empty());
}

TEST_F(ScanScheduleTest, AnUnansweredScanIsReclaimedAndItsLateReportDropped) {
  state.scans.scheduler = ScanScheduler({Transport::Tmux}, Settings{}, t0);
  tick(t0);
  const ScanRequest first = take_scans().at(0);
  // Twice the 2 s period plus one 800 ms unit. A tick at exactly this instant already reclaims.
  const auto deadline = t0 + 4s + 800ms;
  tick(deadline);  // reclaimed, and due again one period later
  EXPECT_FALSE(state.outstanding.contains(first.token));
  EXPECT_EQ(state.scans.statistics.reclaimed, 1u);
  const auto record = state.registry.health().scan_record(Transport::Tmux);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->standing.cause, StandingCause::AdapterUnresponsive);
  EXPECT_EQ(cell.read().value->health.size(), 1u);  // published with the health entry

  // The reclaim moved the due time to deadline + 2s, so this is the first tick that can send
  // another scan.
  tick(deadline + 2s);
  const ScanRequest second = take_scans().at(0);
  EXPECT_EQ(second.epoch, first.epoch + 1);
  // The first token has left the table, so this report counts as stale and must not free the slot
  // held by the second scan.
  report(first, deadline + 3s);
  EXPECT_EQ(state.scans.statistics.stale, 1u);
  EXPECT_EQ(slot(Transport::Tmux).in_flight, second.epoch);
}

TEST_F(ScanScheduleTest, ForeignReportsAreCountedAndDropped) {
  state.scans.scheduler = ScanScheduler({Transport::Tmux}, Settings{}, t0);
  tick(t0);
  const ScanRequest request = take_scans().at(0);
  struct Case {
    const char* name;
    PortRequestToken token;
    std::uint64_t revision;
    Transport transport;
    ScanEpoch epoch;
  };
  // Each case spoils one field of an otherwise matching report, so each check is tested by itself.
  const Case cases[] = {
      {"revision ahead", request.token, request.revision + 1, request.transport, request.epoch},
      {"unknown token", request.token + 7, request.revision, request.transport, request.epoch},
      {"other transport", request.token, request.revision, Transport::Cmux, request.epoch},
      {"other epoch", request.token, request.revision, request.transport, request.epoch + 1},
  };
  for (const auto& c : cases) {
    ScanResult result = result_for(request);
    result.transport = c.transport;
    result.epoch = c.epoch;
    state.apply_scan_report(c.token, c.revision, t0 + 1s, std::move(result), cell);
    // The entry has to survive a foreign report, or the real answer could no longer be matched.
    EXPECT_TRUE(state.outstanding.contains(request.token)) << c.name;
  }
  EXPECT_EQ(state.scans.statistics.stale, 4u);
  EXPECT_EQ(slot(Transport::Tmux).in_flight, request.epoch);
}

TEST_F(ScanScheduleTest, AReportFreesTheSlotFromItsArrivalAndAFailureKeepsTheMisses) {
  state.scans.scheduler = ScanScheduler({Transport::Tmux}, Settings{}, t0);
  tick(t0);
  tick(t0 + 2s);  // one miss
  const ScanRequest request = take_scans().at(0);
  report(request, t0 + 3s, ScanFailure::ExecutableMissing);
  EXPECT_FALSE(slot(Transport::Tmux).in_flight);
  EXPECT_EQ(slot(Transport::Tmux).misses, 1u);
  // The miss had moved the due time to t0 + 6s. The report replaces it with its arrival plus one
  // plain period, t0 + 5s, without backoff although the miss is kept.
  EXPECT_EQ(slot(Transport::Tmux).next_due, t0 + 3s + 2s);

  tick(t0 + 5s);
  report(take_scans().at(0), t0 + 6s);
  // A successful report clears the misses that the failed one left standing.
  EXPECT_EQ(slot(Transport::Tmux).misses, 0u);
  EXPECT_EQ(state.snapshot.scan_period_ms, 2000u);
}

// Before the first report the projection leaves the period empty. Afterwards it shows tmux's 2 s,
// not the 20 s of iTerm2.
TEST_F(ScanScheduleTest, TheScanPeriodIsShownOnlyOnceTheRegistryHasScanned) {
  state.reproject_sessions();
  EXPECT_EQ(state.snapshot.scan_period_ms, std::nullopt);
  tick(t0);
  const auto scans = take_scans();
  report(scans.at(0), t0 + 1s);
  // iTerm2 lists no session, so only tmux is in use.
  EXPECT_EQ(state.snapshot.scan_period_ms, 2000u);
}

TEST_F(ScanScheduleTest, AFullScanQueueKeepsTheTokenAndBacksTheSlotOff) {
  // Filled to capacity, so the sends of both slots are refused in the same tick.
  for (std::size_t i = 0; i < kScanQueueCapacity; ++i) ports.scan->try_send(ScanRequest{});
  const auto before = state.tokens.peek();
  tick(t0);
  EXPECT_EQ(state.tokens.peek(), before);
  EXPECT_TRUE(state.outstanding.empty());
  EXPECT_FALSE(slot(Transport::Tmux).in_flight);
  EXPECT_EQ(slot(Transport::Tmux).misses, 1u);
  // One miss doubles the 2 s period.
  EXPECT_EQ(slot(Transport::Tmux).next_due, t0 + 4s);
  EXPECT_EQ(state.scans.statistics.not_queued, 2u);

  ports.scan->close();
  // The queue is still full here, yet closed is what gets reported. The iTerm2 slot is free to try
  // because its refused tick cleared the in-flight mark.
  EXPECT_EQ(state.request_priority_scan(t0 + 1s, Transport::Iterm2, *ports.scan),
            ScanTrigger::QueueClosed);
  EXPECT_FALSE(slot(Transport::Iterm2).last_priority_at);  // the next request is not held
}

TEST_F(ScanScheduleTest, PriorityScansAreHeldOffForTwoSeconds) {
  EXPECT_EQ(state.request_priority_scan(t0, Transport::Tmux, *ports.scan), ScanTrigger::Dispatched);
  // Skipped because the first scan is still out.
  EXPECT_EQ(state.request_priority_scan(t0, Transport::Tmux, *ports.scan), ScanTrigger::Skipped);
  report(take_scans().at(0), t0 + 1s);
  // The report has freed the slot, so the hold alone causes this skip; half a second later the
  // full two seconds have passed.
  EXPECT_EQ(state.request_priority_scan(t0 + 1500ms, Transport::Tmux, *ports.scan),
            ScanTrigger::Skipped);
  EXPECT_EQ(state.request_priority_scan(t0 + 2s, Transport::Tmux, *ports.scan),
            ScanTrigger::Dispatched);
  EXPECT_EQ(state.request_priority_scan(t0, Transport::Muxy, *ports.scan), ScanTrigger::NoSlot);
  EXPECT_EQ(state.request_priority_scan(t0, Transport::SshTmux, *ports.scan), ScanTrigger::NoSlot);
}

TEST_F(ScanScheduleTest, SwitchingATerminalOffAndOnAgainDropsAndRestartsItsScans) {
  tick(t0);
  // Drops the first round, so the scans taken at the end come from the settings changes alone.
  take_scans();
  Settings settings = state.snapshot.settings;
  settings.iterm2_activation = TransportActivation::ForcedOff;
  const std::vector<std::string> keys = {"iterm2Activation"};
  state.update_settings(settings, keys, t0 + 1s, *ports.scan, cell);
  EXPECT_EQ(state.scans.scheduler.slot(Transport::Iterm2), nullptr);
  EXPECT_EQ(state.outstanding.size(), 2u);  // the tmux scan and the settings save

  settings.iterm2_activation = TransportActivation::Auto;
  state.update_settings(settings, keys, t0 + 2s, *ports.scan, cell);
  const auto scans = take_scans();
  // Switching back on sends a scan at once, without a tick in between. Tmux adds none, as its
  // first scan is still unanswered.
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0].transport, Transport::Iterm2);
  EXPECT_EQ(state.scans.scheduler.slot_transports(),
            (std::vector<Transport>{Transport::Tmux, Transport::Iterm2}));
}

TEST_F(ScanScheduleTest, SwitchingTmuxFromOnToAutoClearsItsAbsenceInTheSamePublish) {
  state.snapshot.settings.tmux_activation = TransportActivation::ForcedOn;
  tick(t0);
  for (const auto& scan : take_scans()) {
    if (scan.transport == Transport::Tmux) report(scan, t0 + 1s);  // no server anywhere
  }
  auto absent = [](const AppSnapshot& snapshot) {
    return std::any_of(snapshot.health.begin(), snapshot.health.end(), [](const HealthEntry& e) {
      return e.kind == HealthKind::TransportForcedOnAbsent;
    });
  };
  // Makes sure the entry was there, or its absence at the end would prove nothing.
  ASSERT_TRUE(absent(*cell.read().value));

  Settings settings = state.snapshot.settings;
  settings.tmux_activation = TransportActivation::Auto;
  const std::vector<std::string> keys = {"tmuxActivation"};
  const auto revision = published_revision();
  state.update_settings(settings, keys, t0 + 2s, *ports.scan, cell);
  // Exactly one publish, so no reader can see the new setting beside the old health entry.
  EXPECT_EQ(published_revision(), revision + 1);
  EXPECT_FALSE(absent(*cell.read().value));
}

}  // namespace
}  // namespace tarnwick::core
