// The normal form of screen texts and what each rule matched.
#include "src/agents/screen/normalize.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tarnwick::agents {
namespace {

// Rule hits by rule number (1 for n01); the rules not named matched nothing.
std::array<std::size_t, kNormalizationRuleCount> hits(std::map<std::size_t, std::size_t> counts) {
  std::array<std::size_t, kNormalizationRuleCount> all{};
  for (auto [rule, count] : counts) all.at(rule - 1) = count;
  return all;
}

struct NormalizeCase {
  std::string bytes;
  std::string text;
  std::map<std::size_t, std::size_t> rule_hits;
};

TEST(NormalizeBytes, AppliesTheRulesInOrderAndCountsTheirMatches) {
  const NormalizeCase cases[] = {
      // A spinner at the left edge and a duration.
      {"✻ Thinking… (3s · esc to interrupt)",
       "<SPIN> Thinking… (<DUR> · esc to interrupt)",
       {{4, 1}, {7, 1}}},
      // The indent before the spinner stays.
      {"  ✻ Thinking… (3s · esc to interrupt)",
       "  <SPIN> Thinking… (<DUR> · esc to interrupt)",
       {{4, 1}, {7, 1}}},
      // Only the line-leading bullet is a spinner.
      {"• Working (12s • esc to interrupt)",
       "<SPIN> Working (<DUR> • esc to interrupt)",
       {{4, 1}, {7, 1}}},
      // A list bullet reads as a spinner too.
      {"* item", "<SPIN> item", {{4, 1}}},
      // Codex's rotating hint, whatever it suggests.
      {"› Implement {feature}", "› <PLACEHOLDER>", {{8, 1}}},
      {"> Summarize recent commits  ", "> <PLACEHOLDER>", {{8, 1}}},
      {"❯ ", "❯", {{10, 1}}},
      // Two colour sequences, five blank lines and a clock.
      {"\x1b[1;31mhello\x1b[0m\n\n\n\n\n\nworld 12:34:56\n",
       "hello\n\nworld <TIME>\n",
       {{1, 2}, {6, 1}, {11, 1}}},
      // A title set and a hyperlink go; ESC 7, ESC 8 and a character-set selection stay,
      // while an escape of the class "@" to "Z" goes.
      {"\x1b]0;title\x07\x1b]8;;http://x\x1b\\link\x1b"
       "7\x1b"
       "8\x1b(B\x1bMend",
       "link\x1b"
       "7\x1b"
       "8\x1b(Bend",
       {{2, 2}, {3, 1}}},
      {"  ──────┼──── ─\nkeep", "<SEP>\nkeep", {{9, 1}}},
      {"ctx 45% 12.3k tok | 4.5k tok", "<CTX> | <CTX>", {{5, 2}}},
      {"took 1.5 s, then 2m and 3h", "took <DUR>, then <DUR> and <DUR>", {{7, 3}}},
      // Two line feeds are one empty line already.
      {"a\n\nb", "a\n\nb", {}},
      {"", "", {}},
      // Invalid UTF-8 decodes to U+FFFD.
      {"\xff ok", "\uFFFD ok", {}},
  };
  for (const auto& c : cases) {
    ScreenText screen = normalize_bytes(c.bytes);
    EXPECT_EQ(screen.text, c.text) << c.bytes;
    EXPECT_EQ(screen.rule_hits, hits(c.rule_hits)) << c.bytes;
  }
}

TEST(CompiledPattern, ReportsABadPatternAndCountsAsReplacingDoes) {
  auto bad = CompiledPattern::compile("(unclosed");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("offset"), std::string::npos);

  // A pattern that may match empty counts each place once, as the replacement sees it.
  auto maybe_empty = CompiledPattern::compile("x*");
  ASSERT_TRUE(maybe_empty.has_value());
  EXPECT_EQ(maybe_empty->count_matches("axxé"), 4u);
  EXPECT_EQ(maybe_empty->replace_all("axxé", "-"), "-a--é-");
}

}  // namespace
}  // namespace tarnwick::agents
