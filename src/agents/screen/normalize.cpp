/*
 * Turns captured pane text into its normal form by running a fixed table of regular-expression
 * rules over it and counting the matches of each. The table, the compiled patterns and the hit
 * counts share one index, so position i means the same rule in all three. The order carries
 * meaning: escape sequences go first, so a coloured spinner stands at the start of its line when
 * the spinner rule looks for it. Blank runs go last, once lines of mere blanks have become empty.
 */
#include "src/agents/screen/normalize.hpp"

#include <fmt/format.h>

#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::agents {

// ESC is \x{1B} and BEL \x{07}. The spinner glyphs are · ✢ ✽ ✶ ✻ ✳ ✱ ✷, the asterisk and
// •; the composer marker › is \x{203A}; the box-drawing block runs from ─ to ╿.
const std::array<NormalizationRule, kNormalizationRuleCount> kNormalizationRules = {{
    {"n01-ansi-csi", "Strip CSI sequences (SGR colour, cursor positioning, erase).",
     R"(\x{1B}\[[0-9;:?<=>]*[ -/]*[@-~])", ""},
    {"n02-ansi-osc", "Strip OSC sequences (title sets, hyperlinks) terminated by BEL or ST.",
     R"(\x{1B}\][^\x{07}\x{1B}]*(?:\x{07}|\x{1B}\\))", ""},
    {"n03-ansi-other", "Strip remaining two-byte escapes (charset select, ESC 7/8 cursor save).",
     R"(\x{1B}[@-Z\\-_])", ""},
    {"n04-spinner-glyph", "Replace a line-leading spinner glyph with the stable token `<SPIN>`.",
     R"((?m)^([ \t]*)[\x{B7}\x{2722}\x{273D}\x{2736}\x{273B}\x{2733}\x{2731}\x{2737}*\x{2022}](\s+))",
     "${1}<SPIN>${2}"},
    {"n05-context-counter", "Replace user statusLine token/context counters with `<CTX>`.",
     R"((?i)\bctx\s+\d+%\s+[\d.]+k\s+tok\b|\b[\d.]+k\s+tok\b)", "<CTX>"},
    {"n06-wall-clock", "Replace wall-clock timestamps with `<TIME>`.",
     R"(\b\d{1,2}:\d{2}(?::\d{2})?\b)", "<TIME>"},
    {"n07-elapsed-duration", "Replace elapsed-time tokens with `<DUR>`.",
     R"(\b\d+(?:\.\d+)?\s*[smh]\b)", "<DUR>"},
    {"n08-codex-composer-placeholder",
     "Collapse codex-cli's rotating composer hint to `<PLACEHOLDER>`.",
     R"((?m)^([ \t]*[\x{203A}>])[ \t]+(?:Find and fix|Implement|Explain|Write|Add|Refactor|Review|Fix|Improve|Document|Test|Describe|Summarize)\b.*$)",
     "${1} <PLACEHOLDER>"},
    {"n09-box-separator", "Collapse box-drawing separator lines to `<SEP>`.",
     R"((?m)^[ \t]*[\x{2500}-\x{257F}][ \t\x{2500}-\x{257F}]*$)", "<SEP>"},
    {"n10-trailing-space", "Strip trailing whitespace (capture-pane -J preserves it).",
     R"((?m)[ \t]+$)", ""},
    {"n11-collapse-blank-runs", "Collapse runs of 3+ newlines to 2.", R"(\n{3,})", "\n\n"},
}};

Normalizer::Normalizer() {
  patterns_.reserve(kNormalizationRules.size());
  // Compiles in table order, because normalize pairs patterns_[i] with the replacement of rule i.
  for (const auto& rule : kNormalizationRules) {
    auto compiled = CompiledPattern::compile(rule.pattern);
    if (!compiled) {
      // Skipping a bad rule instead would shift the later patterns against their replacements.
      support::fatal(
          fmt::format("normalization rule {} has a bad pattern: {}", rule.id, compiled.error()));
    }
    patterns_.push_back(std::move(*compiled));
  }
}

const Normalizer& Normalizer::shared() {
  // A local static is initialised once even when several threads arrive together; the others wait
  // until patterns_ is filled.
  static const Normalizer normalizer;
  return normalizer;
}

ScreenText Normalizer::normalize(std::string text) const {
  ScreenText screen{std::move(text), {}};
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    // Counts on the text as the earlier rules left it: "\x1b[1mhi\x1b[0m  " gives n01 two hits,
    // then n10 sees "hi  " and gets one.
    screen.rule_hits[i] = patterns_[i].count_matches(screen.text);
    // A rule that finds nothing leaves the text as it is, without a copy.
    if (screen.rule_hits[i] > 0) {
      screen.text = patterns_[i].replace_all(screen.text, kNormalizationRules[i].replacement);
    }
  }
  return screen;
}

ScreenText normalize_bytes(std::string_view bytes) {
  return Normalizer::shared().normalize(support::to_valid_utf8(bytes));
}

}  // namespace tarnwick::agents
