/*
 * Checks what the core state records and what it lets out: the bounded domain event log, the
 * reduced usage context made from session rows, and the automation permission notes and tickets.
 * The recording tests connect a telemetry queue first, then call a record method, and read the log
 * and the queue separately, because an event can be logged without being sent. Consent comes from
 * the settings, so it must be set before the event is recorded.
 */
#include "core/actor/domain_events.hpp"

#include <gtest/gtest.h>

#include "core/actor/core_state_fixture.hpp"
#include "core/actor/usage_event.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

// Events t0 to t256 are one more than the log holds, so t0 goes. Sequences start at 0 and are not
// renumbered, so the oldest event left has sequence 1, and emitted() still counts the evicted one.
TEST(DomainEventLog, The257thEventEvictsTheFirst) {
  DomainEventLog log;
  for (int i = 0; i < 257; ++i) {
    log.emit("t" + std::to_string(i), std::nullopt, domain_event::CaptureStarted{});
  }
  const auto events = log.events();
  ASSERT_EQ(events.size(), 256u);
  EXPECT_EQ(events.front().at, "t1");
  EXPECT_EQ(events.front().sequence, 1u);
  EXPECT_EQ(events.back().at, "t256");
  EXPECT_EQ(events.back().sequence, 256u);
  EXPECT_EQ(log.evicted(), 1u);
  EXPECT_EQ(log.emitted(), 257u);
}

TEST(DomainEventLogDeathTest, TheLastSequenceStopsTheProgram) {
  // Starts at the largest 64-bit value, which has no successor.
  DomainEventLog log(std::numeric_limits<std::uint64_t>::max());
  EXPECT_DEATH(log.emit("t", std::nullopt, domain_event::CaptureStarted{}),
               "domain event sequence overflow: the sequence is strictly monotonic \\(AD-19\\)");
}

SessionEntry row(std::string id, Transport transport, AgentKind agent, std::string last_seen) {
  SessionEntry entry;
  entry.key = SessionKey{transport, std::move(id), 1};
  entry.agent = agent;
  entry.last_seen_at = std::move(last_seen);
  return entry;
}

TEST(UsageContext, BucketsTheOrderedCandidates) {
  EXPECT_EQ(usage_context({}, std::nullopt), (UsageContext{UsageAgent::Unknown, 0, 7, {}}));
  std::vector<SessionEntry> rows(5, row("x", Transport::Tmux, AgentKind::Unknown, ""));
  rows[0] = row("codex", Transport::Cmux, AgentKind::Codex, "");
  // The agent and the 7 follow row 0, the Codex row on Cmux, not the four Tmux rows. Five rows
  // fall in bucket 3. The second argument shows in the last field, as 1 for Iterm2.
  EXPECT_EQ(usage_context(rows, Transport::Iterm2),
            (UsageContext{UsageAgent::Codex, 3, 7, std::uint8_t{1}}));
  // Counts at the bucket borders. The expected bucket is the number of binary digits in the count:
  // 7 is 111, so 3, and 8 is 1000, so 4.
  const std::pair<std::size_t, std::uint8_t> buckets[] = {{1, 1}, {2, 2}, {3, 2},  {4, 3},
                                                          {7, 3}, {8, 4}, {15, 4}, {16, 5}};
  for (auto [count, bucket] : buckets) {
    std::vector<SessionEntry> many(count, row("r", Transport::Iterm2, AgentKind::Grok, ""));
    const auto context = usage_context(many, std::nullopt);
    EXPECT_EQ(context.session_count, bucket) << count;
    EXPECT_EQ(context.agent, UsageAgent::Other);
    EXPECT_EQ(context.transport, 1);
  }
}

struct EmitTest : ::testing::Test, CoreStateFixture {
  std::shared_ptr<TelemetryQueue> telemetry_queue;

  void with_telemetry(TelemetryConsent consent) {
    auto [sink, queue] = telemetry_channel();
    state.telemetry = sink;
    telemetry_queue = queue;
    state.snapshot.settings.telemetry_consent = consent;
  }
};

TEST_F(EmitTest, UsageEventsLeaveOnlyUnderGrantedConsent) {
  with_telemetry(TelemetryConsent::Declined);
  state.record_capture_started("2024-05-01T10:00:00.000+02:00");
  // Declined consent stops the telemetry request but not the log entry.
  EXPECT_EQ(state.domain_event_log().size(), 1u);
  EXPECT_FALSE(telemetry_queue->try_receive().has_value());

  state.snapshot.settings.telemetry_consent = TelemetryConsent::Granted;
  // Listed with the older row first, so that taking the first row unsorted would fail the checks
  // below.
  state.snapshot.sessions = {
      row("b", Transport::Tmux, AgentKind::Codex, "2024-05-01T09:00:00Z"),
      row("a", Transport::Ghostty, AgentKind::ClaudeCode, "2024-05-01T10:00:00Z")};
  state.telemetry->withdrawals.increment();
  state.record_capture_cancelled("2024-05-01T10:00:01.000+02:00");
  // The event recorded under declined consent was not kept for later: the first request out is the
  // cancelled capture.
  auto request = telemetry_queue->try_receive();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->at, "2024-05-01T10:00:01.000+02:00");
  EXPECT_EQ(request->consent_generation, 1u);
  EXPECT_EQ(request->event.kind, TelemetryEventKind::CaptureCancelled);
  // The most recently seen row comes first: the Claude Code session in Ghostty.
  EXPECT_EQ(request->event.agent, UsageAgent::ClaudeCode);
  EXPECT_EQ(request->event.transport, 3);
  EXPECT_EQ(request->event.session_count, 2);

  // Ignored captures are logged but never reported.
  state.record_capture_ignored("2024-05-01T10:00:02.000+02:00");
  EXPECT_FALSE(telemetry_queue->try_receive().has_value());
  const auto events = state.domain_event_log();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].kind, DomainEventKind(domain_event::CaptureIgnored{}));
  EXPECT_EQ(events[2].sequence, 2u);
}

TEST_F(EmitTest, AFullTelemetryQueueLosesTheUsageEventButLogsTheDomainEvent) {
  with_telemetry(TelemetryConsent::Granted);
  for (std::size_t i = 0; i < TelemetrySink::kQueueCapacity + 1; ++i) {
    state.record_abnormal_termination("t");
  }
  // Holds only while the sink's capacity is below 256, the number of events the log keeps.
  EXPECT_EQ(state.domain_event_log().size(), TelemetrySink::kQueueCapacity + 1);
  std::size_t queued = 0;
  while (telemetry_queue->try_receive()) ++queued;
  EXPECT_EQ(queued, TelemetrySink::kQueueCapacity);
}

TEST_F(EmitTest, AutomationSettingsNote) {
  // Changes one permission and leaves the rest, so the states carry over from one step to the
  // next.
  auto set = [&](PermissionRequirement requirement, PermissionState value) {
    state.snapshot.permissions.get(requirement).state = value;
  };
  const std::string place = "System Settings > Privacy & Security > Automation";
  set(PermissionRequirement::TerminalAutomation, PermissionState::Revoked);
  EXPECT_EQ(state.automation_settings_note(0),
            " Tarnwick is not allowed to control Terminal.app. If that session is in "
            "Terminal.app, allow it in " +
                place + " > Tarnwick > Terminal.app.");
  EXPECT_EQ(state.automation_settings_note(2),
            " Tarnwick is not allowed to control Terminal.app: turn it on in " + place +
                " > Tarnwick > Terminal.app.");
  EXPECT_EQ(state.automation_settings_note(1), std::nullopt);
  EXPECT_EQ(state.automation_settings_note(4), std::nullopt);

  set(PermissionRequirement::TerminalAutomation, PermissionState::Granted);
  set(PermissionRequirement::Iterm2Automation, PermissionState::Denied);
  set(PermissionRequirement::GhosttyAutomation, PermissionState::Denied);
  // Two apps are denied now, so the note names neither and stays general.
  EXPECT_EQ(state.automation_settings_note(0),
            " If Tarnwick is not allowed to control your terminal, turn it on in " + place +
                " > Tarnwick.");
  EXPECT_EQ(state.automation_settings_note(2), std::nullopt);
}

TEST_F(EmitTest, AGrantedAutomationTicketIsRedeemedAtOnceAndNothingElseIsAsked) {
  auto& domain = state.permission_domain;
  domain.gate(PermissionRequirement::TerminalAutomation);  // opens the consent prompt
  // Copied after the gate call, so the comparison shows just what the redeeming call changes.
  const auto before = domain.entries;
  EXPECT_FALSE(state.consume_granted_automation_ticket(PermissionRequirement::TerminalAutomation));
  EXPECT_EQ(domain.entries, before);

  domain.entries.get(PermissionRequirement::Iterm2Automation).state = PermissionState::Granted;
  EXPECT_TRUE(state.consume_granted_automation_ticket(PermissionRequirement::Iterm2Automation));
  EXPECT_TRUE(domain.tickets.empty());
}

}  // namespace
}  // namespace tarnwick::core
