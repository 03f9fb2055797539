#pragma once
// The normal form of a pane's screen: the text with everything removed or replaced by
// a fixed token that changes while an agent merely waits (escape sequences, spinner
// glyphs, clocks, durations, token counters, Codex's rotating composer hint, separator
// lines, trailing blanks, runs of blank lines). Two captures of a waiting agent then
// read the same. The compiled rules are built once per process and shared by every
// thread; normalising is a pure function.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "src/agents/screen/compiled_pattern.hpp"

namespace tarnwick::agents {

inline constexpr std::size_t kNormalizationRuleCount = 11;

struct NormalizationRule {
  std::string_view id;
  std::string_view description;
  std::string_view pattern;
  std::string_view replacement;  // "${1}" and "${2}" stand for groups 1 and 2
};

// Applied in this order, each to the result of the one before.
extern const std::array<NormalizationRule, kNormalizationRuleCount> kNormalizationRules;

struct ScreenText {
  std::string text;
  // How often each rule matched, in rule order.
  std::array<std::size_t, kNormalizationRuleCount> rule_hits{};

  bool operator==(const ScreenText&) const = default;
};

class Normalizer {
 public:
  // The rules compiled, built by the first caller; a rule that does not compile stops
  // the process.
  static const Normalizer& shared();

  // `text` must be valid UTF-8.
  ScreenText normalize(std::string text) const;

 private:
  Normalizer();
  std::vector<CompiledPattern> patterns_;
};

// Decodes `bytes` as UTF-8 (each invalid sequence becomes U+FFFD) and applies every rule.
ScreenText normalize_bytes(std::string_view bytes);

}  // namespace tarnwick::agents
