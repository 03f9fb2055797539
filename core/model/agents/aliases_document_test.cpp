/*
 * Checks the stored manual designations together with the enumeration readers, the designation
 * factory and the start-up line that accompany them. The document tests either send JSON text
 * through `read` and compare what `to_json` gives back, or fill `manual_agents` directly and prune
 * it. Pruning takes the current time as an argument, so the tests pass in a fixed instant such as
 * `kNow` and never depend on the real clock. Each test builds its own documents, so they can run
 * in any order.
 */
#include "core/model/agents/aliases_document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

// 2026-01-01T00:00:00Z.
constexpr std::int64_t kNow = 1'767'225'600;

// Malformed JSON and a well-formed document of the wrong shape both come back as a failed result,
// so a refusal test must pass valid JSON if it is to prove anything about `from_json`.
support::JsonResult<AliasesDocument> read(std::string_view text) {
  auto json = support::parse_json(text);
  if (!json) return support::unexpected(json.error());
  return AliasesDocument::from_json(*json);
}

std::string utc_text(std::int64_t seconds) {
  // Enough for the instants these tests use: whole seconds in UTC.
  std::time_t t = static_cast<std::time_t>(seconds);
  // `gmtime_r` breaks the time down in UTC, which is what makes the literal "+00:00" in the format
  // below true on a machine in another time zone.
  std::tm tm{};
  gmtime_r(&t, &tm);
  // A four-digit year gives 25 characters, such as "2026-01-01T00:00:00+00:00", plus the
  // terminating null, so 32 bytes are enough.
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
  return buffer;
}

TEST(AgentEnumerations, NamesAndReaders) {
  EXPECT_EQ(json_name(AgentKind::OpenCode), "openCode");
  EXPECT_EQ(json_name(AgentStatus::Offline), "offline");
  EXPECT_EQ(json_name(AgentSource::Manual), "manual");
  EXPECT_EQ(json_name(Attachability::PermissionDegraded), "permissionDegraded");
  EXPECT_EQ(json_name(Locality::RemoteShell), "remoteShell");

  EXPECT_EQ(read_agent_kind(support::Json("codex"), "$").value(), AgentKind::Codex);
  // A name may also arrive as an object with that one key and a null value; the same object with 1
  // in place of null is refused further down.
  EXPECT_EQ(read_agent_kind(support::parse_json(R"({"codex":null})").value(), "$").value(),
            AgentKind::Codex);
  EXPECT_EQ(read_attachability(support::Json("actUnsupported"), "$").value(),
            Attachability::ActUnsupported);

  auto unknown = read_agent_status(support::Json("idle"), "$");
  ASSERT_FALSE(unknown);
  // The message for an unknown name lists accepted ones in backquotes; finding one of them is
  // enough here, so the rest of the wording may change freely.
  EXPECT_NE(unknown.error().message.find("`waiting`"), std::string::npos);
  EXPECT_FALSE(read_locality(support::Json(0), "$"));
  EXPECT_FALSE(read_agent_kind(support::parse_json(R"({"codex":1})").value(), "$"));
  // Names are matched with case: "manual" is the written form, so "Manual" is refused.
  EXPECT_FALSE(read_agent_source(support::Json("Manual"), "$"));
}

TEST(ManualAgent, UnknownCannotBeDesignated) {
  auto designated = ManualAgent::designate(AgentKind::Unknown, "2026-01-01T00:00:00.000+00:00");
  ASSERT_FALSE(designated);
  EXPECT_EQ(designated.error().message,
            "Tarnwick cannot set a session's agent to unknown, because unknown is what it reports "
            "when it could not identify the session itself.");
  EXPECT_EQ(designated.error().user_action,
            "Choose Claude Code or Codex, or clear the manual designation to return this session "
            "to automatic detection.");
  // The time text "t" is accepted and stored as it stands, because designating does not parse it.
  EXPECT_EQ(ManualAgent::designate(AgentKind::Grok, "t").value(),
            (ManualAgent{AgentKind::Grok, "t"}));
}

TEST(AliasesDocument, RoundTripKeepsUnknownKeysByteForByte) {
  // Equality byte for byte can hold only because this text already has the order and layout the
  // writer uses: known keys first, kept keys sorted, and "%10" before "%2" because the byte '1' is
  // smaller than '2'.
  const std::string text =
      "{\n"
      "  \"schemaVersion\": 1,\n"
      "  \"manualAgents\": {\n"
      "    \"tmux:default:%10\": {\n"
      "      \"agent\": \"codex\",\n"
      "      \"designatedAt\": \"2026-01-01T10:00:00.000+01:00\",\n"
      "      \"note\": [\n"
      "        1,\n"
      "        2\n"
      "      ],\n"
      "      \"zeta\": {}\n"
      "    },\n"
      "    \"tmux:default:%2\": {\n"
      "      \"agent\": \"mystery\",\n"
      "      \"designatedAt\": \"not a time\"\n"
      "    }\n"
      "  },\n"
      "  \"alpha\": true,\n"
      "  \"beta\": null\n"
      "}\n";
  auto document = read(text);
  ASSERT_TRUE(document) << document.error().describe();
  EXPECT_EQ(support::to_pretty_json(document->to_json()), text);
  EXPECT_EQ(document->manual_agent("tmux:default:%10"),
            (ManualAgent{AgentKind::Codex, "2026-01-01T10:00:00.000+01:00"}));
  // An agent text this version does not know counts as no designation but is kept.
  EXPECT_EQ(document->manual_agent("tmux:default:%2"), std::nullopt);
}

TEST(AliasesDocument, WritesKeysInOrderWhateverTheInputOrder) {
  auto document = read(
      R"({"zz":1,"manualAgents":{"b":{"x":1,"designatedAt":"t","agent":"grok"},"a":{}},"aa":2,"schemaVersion":1})");
  ASSERT_TRUE(document) << document.error().describe();
  // Record "a" was read from {} and is written with both known keys as empty strings. Kept keys
  // follow the known ones at both levels: "x" after "designatedAt", and "aa" before "zz" after
  // "manualAgents".
  EXPECT_EQ(support::to_compact_json(document->to_json()),
            R"({"schemaVersion":1,"manualAgents":{"a":{"agent":"","designatedAt":""},)"
            R"("b":{"agent":"grok","designatedAt":"t","x":1}},"aa":2,"zz":1})");
}

TEST(AliasesDocument, ReadingTolerancesAndRefusals) {
  auto empty = read(R"({"schemaVersion":1})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->manual_agents.empty());
  EXPECT_TRUE(empty->other.empty());

  auto unknown = read(R"({"manualAgents":{"s":{"agent":"unknown","designatedAt":"t"}}})");
  ASSERT_TRUE(unknown);
  // "unknown" is a name of the enumeration, yet it cannot be designated, so the lookup gives none
  // while the stored text stays untouched.
  EXPECT_EQ(unknown->manual_agent("s"), std::nullopt);
  EXPECT_EQ(unknown->manual_agents.at("s").agent, "unknown");

  for (const char* text : {
           R"({"manualAgents":{"s":{"agent":3,"designatedAt":"t"}}})",
           R"({"manualAgents":{"s":{"agent":"codex","designatedAt":5}}})",
           R"({"manualAgents":{"s":"codex"}})",
           R"({"manualAgents":[]})",
           R"([])",
       }) {
    // Each text breaks one shape rule: a number as agent, a number as time, a string as record, an
    // array as "manualAgents" and an array as the top level.
    EXPECT_FALSE(read(text)) << text;
  }
}

TEST(AliasesDocument, DesignateKeepsExtraKeysAndClearReportsWhetherItRemoved) {
  auto document = read(R"({"manualAgents":{"s":{"agent":"codex","designatedAt":"t1","keep":1}}})");
  ASSERT_TRUE(document);
  // Designating again replaces the agent and the time of "s" but must leave its kept key "keep" in
  // place; "new" starts without kept keys.
  document->designate("s", ManualAgent{AgentKind::ClaudeCode, "t2"});
  document->designate("new", ManualAgent{AgentKind::OpenCode, "t3"});
  EXPECT_EQ(support::to_compact_json(document->to_json()["manualAgents"]),
            R"({"new":{"agent":"openCode","designatedAt":"t3"},)"
            R"("s":{"agent":"claudeCode","designatedAt":"t2","keep":1}})");
  EXPECT_TRUE(document->clear("s"));
  // The second call finds no record left, which is the case that must answer false.
  EXPECT_FALSE(document->clear("s"));
  EXPECT_EQ(document->manual_agent("s"), std::nullopt);
}

TEST(AliasesDocument, PruneByAgeKeepsTheExactBoundary) {
  AliasesDocument document;
  // The cutoff is 1767225600 - 15552000 = 1751673600. A record made at exactly that second stays,
  // and one made a second earlier expires, so the age comparison has to be strict.
  document.manual_agents["at-bound"] = {"codex", utc_text(kNow - kManualAgentRetentionSeconds), {}};
  document.manual_agents["past-bound"] = {
      "codex", utc_text(kNow - kManualAgentRetentionSeconds - 1), {}};
  document.manual_agents["untimed"] = {"codex", "yesterday", {}};
  auto prune = document.prune_manual_agents(kNow);
  EXPECT_EQ(prune, (ManualAgentPrune{1, 0}));
  EXPECT_EQ(document.manual_agents.count("past-bound"), 0u);
  // "untimed" is still here because its age is unknown and three records are far below the count
  // limit.
  EXPECT_EQ(document.manual_agents.size(), 2u);
}

TEST(AliasesDocument, PruneByCountRemovesUntimedThenOldestThenSmallerIds) {
  AliasesDocument document;
  for (int i = 0; i < 300; ++i) {
    // Two records share each instant; ids sort by bytes, so "s100" < "s20".
    document.manual_agents[fmt::format("s{}", i)] = {"codex", utc_text(kNow - 1000 + i / 2), {}};
  }
  document.manual_agents["s5"].designated_at = "garbage";
  auto prune = document.prune_manual_agents(kNow);
  // 300 records against a limit of 256 leave 44 to remove, and none is old enough to expire.
  EXPECT_EQ(prune, (ManualAgentPrune{0, 44}));
  EXPECT_EQ(document.manual_agents.size(), 256u);
  EXPECT_EQ(document.manual_agents.count("s5"), 0u);  // untimed goes first
  // Then the 43 oldest timed records: s0 to s4 and s6 to s43.
  EXPECT_EQ(document.manual_agents.count("s43"), 0u);
  // s42 and s43 share the instant kNow - 979, and s44 starts the next one, so the cut falls
  // between two instants and no tie by id decides it.
  EXPECT_EQ(document.manual_agents.count("s44"), 1u);
}

TEST(AliasesDocument, PruneOrdersByTimeBeforeIdAndTiesByIdBytes) {
  AliasesDocument document;
  for (int i = 0; i < 257; ++i) {
    // Padding to three digits makes byte order equal to numeric order, so a000 is the smallest id
    // among these equal times.
    document.manual_agents[fmt::format("a{:03}", i)] = {"codex", utc_text(kNow - 10), {}};
  }
  document.manual_agents["zzz"] = {"codex", utc_text(kNow - 20), {}};
  // 258 records are two over the limit. "zzz" goes first for being ten seconds older despite its
  // large id; the tie among the others then costs a000, the smallest id.
  EXPECT_EQ(document.prune_manual_agents(kNow), (ManualAgentPrune{0, 2}));
  EXPECT_EQ(document.manual_agents.count("zzz"), 0u);
  EXPECT_EQ(document.manual_agents.count("a000"), 0u);
  EXPECT_EQ(document.manual_agents.count("a001"), 1u);

  AliasesDocument tie;
  for (int i = 0; i < 257; ++i)
    tie.manual_agents[fmt::format("x{:03}", i)] = {"codex", utc_text(kNow), {}};
  // The byte 0xC3 is above the ASCII digits only when bytes compare as unsigned, as `std::string`
  // does. A signed comparison would sort this id first and remove it in place of x001.
  tie.manual_agents["x\xc3\xa9"] = {"codex", utc_text(kNow), {}};
  EXPECT_EQ(tie.prune_manual_agents(kNow), (ManualAgentPrune{0, 2}));
  EXPECT_EQ(tie.manual_agents.count("x000"), 0u);
  EXPECT_EQ(tie.manual_agents.count("x001"), 0u);
  EXPECT_EQ(tie.manual_agents.count("x\xc3\xa9"), 1u);  // a non-ASCII byte sorts last
}

TEST(AliasesDocument, PruneNearTheSmallestTimeSaturates) {
  AliasesDocument document;
  document.manual_agents["s"] = {"codex", "1970-01-01T00:00:00+00:00", {}};
  // Taking 180 days from a time five seconds above the smallest 64-bit value would overflow, which
  // is undefined for signed integers. With the cutoff held at the minimum nothing can be older, so
  // the record from 1970 stays.
  EXPECT_EQ(document.prune_manual_agents(std::numeric_limits<std::int64_t>::min() + 5),
            (ManualAgentPrune{0, 0}));
  EXPECT_EQ(document.manual_agents.size(), 1u);
}

TEST(StartupCleanupLine, OnlyWhenSomethingWasDropped) {
  EXPECT_EQ(startup_cleanup_line({}), std::nullopt);
  // The total in the text is the sum of both counts, 2 + 44 = 46.
  EXPECT_EQ(startup_cleanup_line({2, 44}),
            "startup cleanup dropped 46 manual agent designation(s) (2 past the retention bound, "
            "44 over the count bound)");
}

}  // namespace
}  // namespace tarnwick::core
