/*
 * Pins the JSON that telemetry events are written as and read from, and the mappings from core
 * values to telemetry values. The expected text is spelled out literally, so a renamed field, a
 * changed order or a different indent fails here. to_json builds a value that the two writers turn
 * into text, and parse_json followed by read_telemetry_event_kind goes the other way. The tests
 * share no state and can run in any order.
 */
#include "core/model/telemetry/telemetry_event.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core::telemetry {
namespace {

using K = TelemetryEventKind;

// Every kind in both forms: fields follow "kind" in a fixed order.
TEST(TelemetryEventKindJson, EveryKindCompactAndPretty) {
  struct Case {
    K event;
    std::string_view compact;
    std::string_view pretty;
  };
  // The pretty form indents by two spaces, puts one space after each colon and ends in a newline,
  // which the compact form lacks. A kind without fields is still written as an object holding its
  // kind, as the last row shows, not as a bare string.
  const Case cases[] = {
      {K{K::CaptureStarted{AgentKind::ClaudeCode, TransportKind::Tmux,
                           SessionCountBucket::TwoToThree}},
       R"({"kind":"captureStarted","agent":"claudeCode","transport":"tmux","sessionCount":"twoToThree"})",
       "{\n  \"kind\": \"captureStarted\",\n  \"agent\": \"claudeCode\",\n  \"transport\": "
       "\"tmux\",\n  \"sessionCount\": \"twoToThree\"\n}\n"},
      {K{K::CaptureCancelled{AgentKind::Other, TransportKind::AppleTerminal,
                             SessionCountBucket::SixteenOrMore}},
       R"({"kind":"captureCancelled","agent":"other","transport":"appleTerminal","sessionCount":"sixteenOrMore"})",
       "{\n  \"kind\": \"captureCancelled\",\n  \"agent\": \"other\",\n  \"transport\": "
       "\"appleTerminal\",\n  \"sessionCount\": \"sixteenOrMore\"\n}\n"},
      {K{K::HudShown{DurationBucket::OneToTwoSeconds}},
       R"({"kind":"hudShown","shownFor":"oneToTwoSeconds"})",
       "{\n  \"kind\": \"hudShown\",\n  \"shownFor\": \"oneToTwoSeconds\"\n}\n"},
      {K{K::TargetSelected{DurationBucket::TenSecondsOrMore}},
       R"({"kind":"targetSelected","selectionTook":"tenSecondsOrMore"})",
       "{\n  \"kind\": \"targetSelected\",\n  \"selectionTook\": \"tenSecondsOrMore\"\n}\n"},
      {K{K::AttachCompleted{TransportKind::Cmux, AttachOutcome::Succeeded}},
       R"({"kind":"attachCompleted","transport":"cmux","outcome":"succeeded"})",
       "{\n  \"kind\": \"attachCompleted\",\n  \"transport\": \"cmux\",\n  \"outcome\": "
       "\"succeeded\"\n}\n"},
      {K{K::SafetyValidationFailed{TransportKind::DetectOnly,
                                   SafetyFailureKind::FirstUseNoticeUnconfirmed}},
       R"({"kind":"safetyValidationFailed","transport":"detectOnly","failure":"firstUseNoticeUnconfirmed"})",
       "{\n  \"kind\": \"safetyValidationFailed\",\n  \"transport\": \"detectOnly\",\n  "
       "\"failure\": \"firstUseNoticeUnconfirmed\"\n}\n"},
      {K{K::WeeklyDropCount{DropCountBucket::TwentyOneOrMore}},
       R"({"kind":"weeklyDropCount","drops":"twentyOneOrMore"})",
       "{\n  \"kind\": \"weeklyDropCount\",\n  \"drops\": \"twentyOneOrMore\"\n}\n"},
      {K{K::AbnormalExitDetected{}}, R"({"kind":"abnormalExitDetected"})",
       "{\n  \"kind\": \"abnormalExitDetected\"\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compact);
    EXPECT_EQ(support::to_compact_json(to_json(c.event)), c.compact);
    EXPECT_EQ(support::to_pretty_json(to_json(c.event)), c.pretty);
    // And each form reads back as the same event.
    for (std::string_view text : {c.compact, c.pretty}) {
      // One reader serves both texts, since the whitespace is gone once parse_json has built the
      // value. ASSERT leaves the test on a failed read, before `*read` is touched.
      auto read = read_telemetry_event_kind(*support::parse_json(text), "$");
      ASSERT_TRUE(read) << read.error().describe();
      EXPECT_EQ(*read, c.event);
    }
  }
}

// The kind's object is nested whole under "event", after the install id and the time. The adjacent
// raw literals join without a gap, so a single space or line break in the output would fail the
// comparison.
TEST(TelemetryEventJson, TheUploadedPayloadIsCompact) {
  const TelemetryEvent event{"4b0c9f52-3d1e-4c8a-9a7e-2f5b6d1c0e93", "2024-05-01T00:00:00Z",
                             K{K::AbnormalExitDetected{}}};
  EXPECT_EQ(support::to_compact_json(to_json(event)),
            R"({"installId":"4b0c9f52-3d1e-4c8a-9a7e-2f5b6d1c0e93",)"
            R"("occurredAt":"2024-05-01T00:00:00Z","event":{"kind":"abnormalExitDetected"}})");
}

// Every enumeration value's name, in both writers.
TEST(TelemetryEnumerationJson, NamesInBothForms) {
  EXPECT_EQ(support::to_compact_json(to_json(AgentKind::ClaudeCode)), R"("claudeCode")");
  EXPECT_EQ(support::to_pretty_json(to_json(TransportKind::AppleTerminal)), "\"appleTerminal\"\n");
  // Each name is followed by a space, so the expected text ends in one too. A value added,
  // removed, renamed or moved in one of the arrays changes the joined string. Names are unique
  // only within their own enumeration: `other` stands in four of the lists and `zero` in two.
  std::string names;
  for (auto v : kAgentKinds) names += std::string(json_name(v)) + " ";
  for (auto v : kTransportKinds) names += std::string(json_name(v)) + " ";
  for (auto v : kAttachOutcomes) names += std::string(json_name(v)) + " ";
  for (auto v : kSafetyFailureKinds) names += std::string(json_name(v)) + " ";
  for (auto v : kDurationBuckets) names += std::string(json_name(v)) + " ";
  for (auto v : kSessionCountBuckets) names += std::string(json_name(v)) + " ";
  for (auto v : kDropCountBuckets) names += std::string(json_name(v)) + " ";
  EXPECT_EQ(names,
            "claudeCode codex unknown other "
            "tmux iterm2 appleTerminal ghostty cmux muxy detectOnly other "
            "succeeded failed other "
            "sessionMissing agentMissing identityConflict inputBlocked agentStateBlocked "
            "firstUseNoticeUnconfirmed other "
            "underHalfSecond halfToOneSecond oneToTwoSeconds twoToFiveSeconds fiveToTenSeconds "
            "tenSecondsOrMore "
            "zero one twoToThree fourToSeven eightToFifteen sixteenOrMore "
            "zero oneToTwo threeToFive sixToTen elevenToTwenty twentyOneOrMore ");
}

// Each text is well-formed JSON, so a refusal can come only from the event rules. The object form
// takes its keys in any order, while the array form goes by position, with the kind first.
TEST(TelemetryEventKindReader, Table) {
  struct Case {
    const char* why;
    std::string_view text;
    std::optional<K> event;          // none: the read fails
    // A row that expects a failure must set this, because an empty prefix matches every message.
    std::string_view error_start{};  // the failure's message begins so
  };
  const K hud{K::HudShown{DurationBucket::OneToTwoSeconds}};
  const K attach{K::AttachCompleted{TransportKind::Tmux, AttachOutcome::Succeeded}};
  // The lengths in the array messages count the kind itself: `["attachCompleted","tmux"]` has 2
  // elements where 3 are expected. The {name: null} form is accepted for a field but not for
  // `kind`; that row also carries `zero`, which is no duration bucket, so the expected message
  // shows that the kind's failure is the one reported. `one` is a session count bucket but not a
  // drop count bucket, hence its refusal for `drops`.
  const Case cases[] = {
      {"kind after the fields", R"({"shownFor":"oneToTwoSeconds","kind":"hudShown"})", hud},
      {"the array form", R"(["attachCompleted","tmux","succeeded"])", attach},
      {"a field in its {name: null} form",
       R"({"kind":"attachCompleted","transport":{"tmux":null},"outcome":"succeeded"})", attach},
      {"the array form, one value short", R"(["attachCompleted","tmux"])", std::nullopt,
       "invalid length 2, expected 3 elements for `attachCompleted`"},
      {"the array form, one value too many", R"(["attachCompleted","tmux","succeeded","other"])",
       std::nullopt, "invalid length 4, expected 3 elements for `attachCompleted`"},
      {"an abnormal exit with a value", R"(["abnormalExitDetected","other"])", std::nullopt,
       "invalid length 2"},
      {"an empty array", "[]", std::nullopt, "invalid length 0"},
      {"an extra key",
       R"({"kind":"attachCompleted","transport":"tmux","outcome":"succeeded","extra":1})",
       std::nullopt, "unknown field `extra`, expected one of `kind`, `transport` or `outcome`"},
      {"another kind's field", R"({"kind":"hudShown","shownFor":"oneToTwoSeconds","drops":"zero"})",
       std::nullopt, "unknown field `drops`"},
      {"a missing field", R"({"kind":"attachCompleted","transport":"tmux"})", std::nullopt,
       "missing field `outcome`"},
      {"no kind", R"({"shownFor":"oneToTwoSeconds"})", std::nullopt, "missing field `kind`"},
      {"an unknown kind", R"({"kind":"hudHidden"})", std::nullopt,
       "unknown variant `hudHidden`, expected one of `captureStarted`"},
      {"the kind in the {name: null} form", R"({"kind":{"hudShown":null},"shownFor":"zero"})",
       std::nullopt, "invalid type: map, expected a string"},
      {"names are case-sensitive", R"(["attachCompleted","Tmux","succeeded"])", std::nullopt,
       "unknown variant `Tmux`, expected one of `tmux`, `iterm2`"},
      {"a bucket of another enumeration", R"({"kind":"weeklyDropCount","drops":"one"})",
       std::nullopt, "unknown variant `one`"},
      {"a number for a field", R"({"kind":"weeklyDropCount","drops":0})", std::nullopt,
       "invalid type: integer `0`"},
      {"neither object nor array", R"("abnormalExitDetected")", std::nullopt,
       "invalid type: string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto parsed = support::parse_json(c.text);
    // A row that isn't valid JSON stops the test here, so it can't pass for a refusal by the
    // reader.
    ASSERT_TRUE(parsed) << c.text;
    auto read = read_telemetry_event_kind(*parsed, "$.items[0].event");
    if (c.event) {
      ASSERT_TRUE(read) << read.error().describe();
      EXPECT_EQ(*read, *c.event);
    } else {
      ASSERT_FALSE(read);
      // Only the start is compared, which leaves the rest of the message open. substr clips to the
      // message's length, so a shorter message fails the comparison and doesn't throw.
      EXPECT_EQ(read.error().message.substr(0, c.error_start.size()), c.error_start)
          << read.error().message;
    }
  }
}

// A repeated key never reaches the reader: the document it stands in is refused.
TEST(TelemetryEventKindReader, ARepeatedKeyMakesTheDocumentUnreadable) {
  // In both texts the repeated key carries the same value each time, so the copies agreeing
  // doesn't save the document.
  for (std::string_view text :
       {R"({"kind":"hudShown","shownFor":"oneToTwoSeconds","shownFor":"oneToTwoSeconds"})",
        R"({"kind":"hudShown","kind":"hudShown","shownFor":"oneToTwoSeconds"})"}) {
    auto parsed = support::parse_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message.substr(0, 13), "duplicate key");
  }
}

// Inside this namespace a plain AgentKind is the telemetry enumeration, so the core one needs its
// core:: prefix. Grok and OpenCode both become Other, whereas Unknown keeps a value of its own.
TEST(TelemetryMappings, FromTheCoreAndCoarse) {
  EXPECT_EQ(from_core(core::AgentKind::ClaudeCode), AgentKind::ClaudeCode);
  EXPECT_EQ(from_core(core::AgentKind::Codex), AgentKind::Codex);
  EXPECT_EQ(from_core(core::AgentKind::Grok), AgentKind::Other);
  EXPECT_EQ(from_core(core::AgentKind::OpenCode), AgentKind::Other);
  EXPECT_EQ(from_core(core::AgentKind::Unknown), AgentKind::Unknown);
  // Same name up to tmux over SSH, which is other; coarse keeps only capture categories.
  const std::pair<TransportKind, TransportKind> transports[] = {
      {TransportKind::Tmux, TransportKind::Tmux},
      {TransportKind::Iterm2, TransportKind::Iterm2},
      {TransportKind::AppleTerminal, TransportKind::AppleTerminal},
      {TransportKind::Ghostty, TransportKind::Ghostty},
      {TransportKind::Cmux, TransportKind::Other},
      {TransportKind::Muxy, TransportKind::Other},
      {TransportKind::DetectOnly, TransportKind::Other},
      {TransportKind::Other, TransportKind::Other},
  };
  // `i` is at once the Transport's number, the index into the pairs and the index into
  // kTransportNames. The pairs must therefore stay in the order of Transport and cover every value
  // below kTransportCount. At 4, for example, the expected values are Cmux in full and Other once
  // made coarse.
  for (std::size_t i = 0; i < kTransportCount; ++i) {
    const auto [full, capture] = transports[i];
    EXPECT_EQ(from_core(static_cast<Transport>(i)), full) << kTransportNames[i];
    EXPECT_EQ(coarse(full), capture) << kTransportNames[i];
  }
  // These are the two ends of the range: zero has a bucket of its own, and the last bucket is open
  // upwards, so even the largest size_t lands in it.
  EXPECT_EQ(from_count(0), SessionCountBucket::Zero);
  EXPECT_EQ(from_count(SIZE_MAX), SessionCountBucket::SixteenOrMore);
}

}  // namespace
}  // namespace tarnwick::core::telemetry
