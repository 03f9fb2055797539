/*
 * Checks the bounded domain event log, the mapping from a domain event to the usage event reported
 * for it, and the core state methods that do both in one call. The first tests call the log and
 * the telemetry functions directly. The later ones run on a fixture that gives the core state a
 * telemetry sink and keeps the receiving end of its queue, so a test can compare what was logged
 * with what was queued. The last tests use the same fixture for automation permissions: the note
 * that points to System Settings, and the use of a granted ticket.
 */
#include "core/actor/notices/domain_events.hpp"

#include <gtest/gtest.h>

#include "core/actor/drop/safety_failure_category.hpp"
#include "core/actor/loop/core_state_fixture.hpp"
#include "core/actor/notices/usage_event.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

TEST(DomainEventLog, The257thEventEvictsTheFirst) {
  DomainEventLog log;
  // Emits "t0" to "t256", one event more than the 256 the log keeps, so exactly one has to go.
  for (int i = 0; i < 257; ++i) {
    log.emit("t" + std::to_string(i), std::nullopt, domain_event::CaptureStarted{});
  }
  const auto events = log.events();
  ASSERT_EQ(events.size(), 256u);
  // Sequence numbers belong to the events and not to their positions. Once "t0" with sequence 0 is
  // gone, the front still carries 1 and the back 256.
  EXPECT_EQ(events.front().at, "t1");
  EXPECT_EQ(events.front().sequence, 1u);
  EXPECT_EQ(events.back().at, "t256");
  EXPECT_EQ(events.back().sequence, 256u);
  // The two counters account for every event: 1 evicted plus 256 kept makes 257 emitted.
  EXPECT_EQ(log.evicted(), 1u);
  EXPECT_EQ(log.emitted(), 257u);
}

TEST(DomainEventLogDeathTest, TheLastSequenceStopsTheProgram) {
  DomainEventLog log(std::numeric_limits<std::uint64_t>::max());
  // Starting at the largest 64-bit value makes the first emit hit the overflow check, as no higher
  // number is left. The death test runs the statement in a child process, and its message is a
  // regular expression, hence the escaped parentheses.
  EXPECT_DEATH(log.emit("t", std::nullopt, domain_event::CaptureStarted{}),
               "domain event sequence overflow: the sequence is strictly monotonic \\(AD-19\\)");
}

// Fills in only the fields these tests depend on and leaves the others at their defaults. The last
// part of the key is fixed at 1, so rows differ only by transport, id, agent and last-seen time.
SessionEntry row(std::string id, Transport transport, AgentKind agent, std::string last_seen) {
  SessionEntry entry;
  entry.key = SessionKey{transport, std::move(id), 1};
  entry.agent = agent;
  entry.last_seen_at = std::move(last_seen);
  return entry;
}

using Usage = telemetry::TelemetryEventKind;

TEST(UsageContext, TakesTheFirstOrderedCandidateAndBucketsTheCount) {
  // With no candidates there is no first row to read, so agent and transport fall back to Unknown
  // and Other, and the drop transport stays empty.
  EXPECT_EQ(telemetry::usage_context({}, std::nullopt),
            (telemetry::TelemetryContext{telemetry::AgentKind::Unknown,
                                         telemetry::SessionCountBucket::Zero,
                                         telemetry::TransportKind::Other,
                                         {}}));
  // Only the first of the five rows is a Codex session in cmux. Getting Codex and Cmux back shows
  // that the first row decides, while all five count towards FourToSeven. The drop transport comes
  // from the second argument alone, and SshTmux becomes Other.
  std::vector<SessionEntry> rows(5, row("x", Transport::Tmux, AgentKind::Unknown, ""));
  rows[0] = row("codex", Transport::Cmux, AgentKind::Codex, "");
  // The context keeps the full transport; only capture events make it coarse.
  EXPECT_EQ(telemetry::usage_context(rows, Transport::SshTmux),
            (telemetry::TelemetryContext{
                telemetry::AgentKind::Codex, telemetry::SessionCountBucket::FourToSeven,
                telemetry::TransportKind::Cmux, telemetry::TransportKind::Other}));
  struct Bucket {
    std::size_t count;
    telemetry::SessionCountBucket bucket;
  };
  // Both sides of every bucket boundary.
  const Bucket buckets[] = {{1, telemetry::SessionCountBucket::One},
                            {2, telemetry::SessionCountBucket::TwoToThree},
                            {3, telemetry::SessionCountBucket::TwoToThree},
                            {4, telemetry::SessionCountBucket::FourToSeven},
                            {7, telemetry::SessionCountBucket::FourToSeven},
                            {8, telemetry::SessionCountBucket::EightToFifteen},
                            {15, telemetry::SessionCountBucket::EightToFifteen},
                            {16, telemetry::SessionCountBucket::SixteenOrMore},
                            {400, telemetry::SessionCountBucket::SixteenOrMore}};
  for (auto [count, bucket] : buckets) {
    // The rows are identical copies, so the bucket must follow from the length of the list:
    // duplicates are not merged.
    std::vector<SessionEntry> many(count, row("r", Transport::Iterm2, AgentKind::Grok, ""));
    const auto context = telemetry::usage_context(many, std::nullopt);
    EXPECT_EQ(context.session_count, bucket) << count;
  }
}

// The usage event of each domain event, with the context built from a candidate list.
TEST(UsageEventFromDomain, Table) {
  // A case without an event expects from_domain to return nothing. Otherwise the JSON is compared
  // as a whole string, so key order and left-out fields are checked as well.
  struct Case {
    const char* why;
    DomainEventKind kind;
    std::vector<SessionEntry> rows;  // in candidate order
    std::optional<Transport> drop_transport;
    std::optional<std::string_view> event;  // compact JSON, none for no usage event
  };
  auto one = [](Transport transport, AgentKind agent) {
    return std::vector<SessionEntry>{row("a", transport, agent, "")};
  };
  // The category is computed from the same reason instead of being written by hand, so the blocked
  // cases cover the whole path from block reason to the failure name in the JSON.
  auto blocked = [](BlockReason reason) {
    domain_event::SafetyBlocked event;
    event.reason = reason.kind();
    event.failure_category = safety_failure_category(reason);
    return DomainEventKind(event);
  };
  const domain_event::CaptureStarted started;
  // Capture cases take agent, transport and count from the rows, and blocked cases take their
  // transport from drop_transport. Cmux shows the difference: as the first row of a capture it is
  // reported as "other", but as a Drop target it stays "cmux", even though the listed row is a
  // tmux session.
  const Case cases[] = {
      {"nothing listed",
       started,
       {},
       std::nullopt,
       R"({"kind":"captureStarted","agent":"unknown","transport":"other","sessionCount":"zero"})"},
      {"the example",
       started,
       {row("a", Transport::Tmux, AgentKind::ClaudeCode, ""),
        row("b", Transport::Iterm2, AgentKind::Codex, ""),
        row("c", Transport::Ghostty, AgentKind::Codex, "")},
       std::nullopt,
       R"({"kind":"captureStarted","agent":"claudeCode","transport":"tmux","sessionCount":"twoToThree"})"},
      {"Grok is other", started, one(Transport::Iterm2, AgentKind::Grok), std::nullopt,
       R"({"kind":"captureStarted","agent":"other","transport":"iterm2","sessionCount":"one"})"},
      {"OpenCode is other", domain_event::CaptureCancelled{},
       one(Transport::AppleTerminal, AgentKind::OpenCode), std::nullopt,
       R"({"kind":"captureCancelled","agent":"other","transport":"appleTerminal","sessionCount":"one"})"},
      {"an unknown agent", started, one(Transport::Ghostty, AgentKind::Unknown), std::nullopt,
       R"({"kind":"captureStarted","agent":"unknown","transport":"ghostty","sessionCount":"one"})"},
      {"cmux first is other in captures", started, one(Transport::Cmux, AgentKind::Codex),
       std::nullopt,
       R"({"kind":"captureStarted","agent":"codex","transport":"other","sessionCount":"one"})"},
      {"muxy first", domain_event::CaptureCancelled{}, one(Transport::Muxy, AgentKind::Codex),
       std::nullopt,
       R"({"kind":"captureCancelled","agent":"codex","transport":"other","sessionCount":"one"})"},
      {"detect-only first", started, one(Transport::DetectOnly, AgentKind::ClaudeCode),
       std::nullopt,
       R"({"kind":"captureStarted","agent":"claudeCode","transport":"other","sessionCount":"one"})"},
      {"SSH first", started, one(Transport::SshTmux, AgentKind::Codex), std::nullopt,
       R"({"kind":"captureStarted","agent":"codex","transport":"other","sessionCount":"one"})"},
      {"the previous run ended abnormally",
       domain_event::AbnormalTermination{},
       {},
       std::nullopt,
       R"({"kind":"abnormalExitDetected"})"},
      {"ignored captures are never reported", domain_event::CaptureIgnored{},
       one(Transport::Tmux, AgentKind::Codex), Transport::Tmux, std::nullopt},
      {"nor are cancelled Drops", domain_event::DropCancelled{},
       one(Transport::Tmux, AgentKind::Codex), Transport::Tmux, std::nullopt},
      {"a block without a Drop target", blocked(BlockReason::agent_awaiting_answer()),
       one(Transport::Tmux, AgentKind::Codex), std::nullopt, std::nullopt},
      {"a cmux target keeps its own category", blocked(BlockReason::agent_awaiting_answer()),
       one(Transport::Tmux, AgentKind::Codex), Transport::Cmux,
       R"({"kind":"safetyValidationFailed","transport":"cmux","failure":"agentStateBlocked"})"},
      {"an SSH target is other",
       blocked(BlockReason::pane_state(PaneStateProblem::CopyMode)),
       {},
       Transport::SshTmux,
       R"({"kind":"safetyValidationFailed","transport":"other","failure":"inputBlocked"})"},
      {"detect-only target",
       blocked(BlockReason::attach_and_send_off()),
       {},
       Transport::DetectOnly,
       R"({"kind":"safetyValidationFailed","transport":"detectOnly","failure":"other"})"},
      {"the pane taken over",
       blocked(BlockReason::pane_reassigned(1, 2)),
       {},
       Transport::Tmux,
       R"({"kind":"safetyValidationFailed","transport":"tmux","failure":"sessionMissing"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto event =
        telemetry::from_domain(c.kind, telemetry::usage_context(c.rows, c.drop_transport));
    // Skips the rest of the loop body, which reads both optionals and needs them to hold a value.
    if (!c.event) {
      EXPECT_EQ(event, std::nullopt);
      continue;
    }
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(support::to_compact_json(telemetry::to_json(*event)), *c.event);
  }
}

// Joins the test base class with a core state. The queue pointer is empty until with_telemetry has
// run, so a test must call that before it receives anything.
struct EmitTest : ::testing::Test, CoreStateFixture {
  std::shared_ptr<TelemetryQueue> telemetry_queue;

  // Gives the sink to the state and keeps the queue for the test. Consent is an ordinary setting
  // in the snapshot, so a test can change it later and go on using the same channel.
  void with_telemetry(TelemetryConsent consent) {
    auto [sink, queue] = telemetry_channel();
    state.telemetry = sink;
    telemetry_queue = queue;
    state.snapshot.settings.telemetry_consent = consent;
  }
};

TEST_F(EmitTest, UsageEventsLeaveOnlyUnderGrantedConsent) {
  with_telemetry(TelemetryConsent::Declined);
  // Without consent the event still reaches the log, but nothing enters the queue.
  state.record_capture_started("2024-05-01T10:00:00.000+02:00");
  EXPECT_EQ(state.domain_event_log().size(), 1u);
  EXPECT_FALSE(telemetry_queue->try_receive().has_value());

  // Granting consent does not send the earlier event after all: the next request received is the
  // cancelled capture, not the capture started while consent was declined.
  state.snapshot.settings.telemetry_consent = TelemetryConsent::Granted;
  // The older row stands first on purpose. "a" was seen at 10:00 and "b" at 09:00, so "a" can only
  // lead if candidates are ordered by last-seen time and not by list position.
  state.snapshot.sessions = {
      row("b", Transport::Tmux, AgentKind::Codex, "2024-05-01T09:00:00Z"),
      row("a", Transport::Ghostty, AgentKind::ClaudeCode, "2024-05-01T10:00:00Z")};
  // Comes before the record call because the request carries the count as it stood when the event
  // was recorded, here 1.
  state.telemetry->withdrawals.increment();
  state.record_capture_cancelled("2024-05-01T10:00:01.000+02:00");
  auto request = telemetry_queue->try_receive();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->at, "2024-05-01T10:00:01.000+02:00");
  EXPECT_EQ(request->consent_generation, 1u);
  // The most recently seen row comes first: the Claude Code session in Ghostty.
  EXPECT_EQ(request->event, (Usage{Usage::CaptureCancelled{
                                telemetry::AgentKind::ClaudeCode, telemetry::TransportKind::Ghostty,
                                telemetry::SessionCountBucket::TwoToThree}}));

  // Ignored captures are logged but never reported.
  state.record_capture_ignored("2024-05-01T10:00:02.000+02:00");
  EXPECT_FALSE(telemetry_queue->try_receive().has_value());
  const auto events = state.domain_event_log();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].kind, DomainEventKind(domain_event::CaptureIgnored{}));
  // Sequences start at 0 and also count the event logged while consent was declined, so the third
  // event has number 2.
  EXPECT_EQ(events[2].sequence, 2u);
}

TEST_F(EmitTest, AFullTelemetryQueueLosesTheUsageEventButLogsTheDomainEvent) {
  with_telemetry(TelemetryConsent::Granted);
  // Nothing is received during the loop, so the last call finds the queue full. Abnormal
  // termination suits this because its usage event needs no session rows.
  for (std::size_t i = 0; i < TelemetrySink::kQueueCapacity + 1; ++i) {
    state.record_abnormal_termination("t");
  }
  EXPECT_EQ(state.domain_event_log().size(), TelemetrySink::kQueueCapacity + 1);
  // Receiving until the queue is empty counts what it held. One event fewer than the log has means
  // the extra one was dropped, without blocking the caller or growing the queue.
  std::size_t queued = 0;
  while (telemetry_queue->try_receive()) ++queued;
  EXPECT_EQ(queued, TelemetrySink::kQueueCapacity);
}

TEST_F(EmitTest, AutomationSettingsNote) {
  auto set = [&](PermissionRequirement requirement, PermissionState value) {
    state.snapshot.permissions.get(requirement).state = value;
  };
  const std::string place = "System Settings > Privacy & Security > Automation";
  set(PermissionRequirement::TerminalAutomation, PermissionState::Revoked);
  // With only Terminal automation revoked, argument 0 gives a conditional sentence ("If that
  // session is in Terminal.app"), 2 gives a definite one, and 1 and 4 give none.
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
  // Two apps are denied now, so the note for 0 names neither and points to the general Tarnwick
  // entry. Argument 2 gives nothing any more, because Terminal automation is granted again.
  EXPECT_EQ(state.automation_settings_note(0),
            " If Tarnwick is not allowed to control your terminal, turn it on in " + place +
                " > Tarnwick.");
  EXPECT_EQ(state.automation_settings_note(2), std::nullopt);
}

TEST_F(EmitTest, AGrantedAutomationTicketIsRedeemedAtOnceAndNothingElseIsAsked) {
  auto& domain = state.permission_domain;
  domain.gate(PermissionRequirement::TerminalAutomation);  // opens the consent prompt
  // A copy, so that the comparison after the call can show that a failed attempt leaves every
  // entry as it was.
  const auto before = domain.entries;
  EXPECT_FALSE(state.consume_granted_automation_ticket(PermissionRequirement::TerminalAutomation));
  EXPECT_EQ(domain.entries, before);

  // Sets the grant directly, without a gate call for iTerm2 first. The call must then succeed and
  // leave no ticket behind for a later one.
  domain.entries.get(PermissionRequirement::Iterm2Automation).state = PermissionState::Granted;
  EXPECT_TRUE(state.consume_granted_automation_ticket(PermissionRequirement::Iterm2Automation));
  EXPECT_TRUE(domain.tickets.empty());
}

}  // namespace
}  // namespace tarnwick::core
