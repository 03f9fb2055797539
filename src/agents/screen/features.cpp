/*
 * Turns a normalised screen text into a set of flags by testing it against a fixed table of
 * patterns, compiled on first use. A pattern's position in the table is also its flag's number, so
 * the table and the ScreenFeature enum must keep the same order. Some patterns look for the
 * literal marks <SPIN> and <PLACEHOLDER>, so the text has to be normalised first.
 */
#include "src/agents/screen/features.hpp"

#include <fmt/format.h>

#include "support/fatal.hpp"

namespace tarnwick::agents {

// The markers are ❯ \x{276F}, › \x{203A} and ">"; the ellipsis is … \x{2026}.
const std::array<ScreenFeatureSpec, kScreenFeatureCount> kScreenFeatureSpecs = {{
    {"approval_question",
     R"((?i)Do you want to |Would you like to run the following command\?|Do you trust|Quick safety check|Run this command\?|Do you want to proceed\?|Proceed\?|Continue\?|\((?:y/N|Y/n)\)|\[(?:y/N|Y/n)\])",
     "permission and confirmation questions of Claude Code and Codex"},
    {"numbered_choice_menu", R"((?m)^\s*[\x{276F}\x{203A}>]\s*\d+\.\s+\S)",
     "the selection marker on an item of a numbered choice list"},
    {"confirm_cancel_footer",
     R"((?i)Esc to cancel|Press enter to confirm|Enter to confirm|Press enter to continue)",
     "the footer under a dialog"},
    {"composer_trigger_token", R"((?m)^[^\S\n]*[\x{276F}\x{203A}>][^\S\n]*[/@]\S*[^\S\n]*$)",
     "a slash command or file mention being typed at the prompt"},
    {"spinner_gerund", R"((?m)^<SPIN>\s+\S*ing\x{2026})",
     "Claude Code's working line at the left edge"},
    {"codex_working_line", R"((?m)^<SPIN>\s+Working \()", "Codex's working line"},
    {"esc_to_interrupt", R"(esc to interrupt)", "the hint shown while an agent works"},
    {"empty_prompt_line", R"((?m)^\s*[\x{276F}\x{203A}>]\s*$)", "an empty composer line"},
    {"composer_placeholder_line", R"((?m)^[^\S\n]*[\x{203A}>][^\S\n]+<PLACEHOLDER>[^\S\n]*$)",
     "Codex's empty composer with its rotating hint"},
}};

// Adds up flags, so the result is 0 to 3 and a screen with two approval questions still counts
// one.
std::size_t ScreenFeatures::prompt_count() const {
  return has(ScreenFeature::ApprovalQuestion) + has(ScreenFeature::NumberedChoiceMenu) +
         has(ScreenFeature::ConfirmCancelFooter);
}

bool ScreenFeatures::any_busy() const {
  return has(ScreenFeature::SpinnerGerund) || has(ScreenFeature::CodexWorkingLine) ||
         has(ScreenFeature::EscToInterrupt);
}

// Callers that arrive during the first build wait until it is done; the reference stays valid
// afterwards.
const std::vector<CompiledPattern>& compiled() {
  static const std::vector<CompiledPattern> patterns = [] {
    std::vector<CompiledPattern> built;
    built.reserve(kScreenFeatureSpecs.size());
    for (const auto& spec : kScreenFeatureSpecs) {
      auto pattern = CompiledPattern::compile(spec.pattern);
      if (!pattern) {
        // Skipping the pattern instead would shift the later ones, and each would then set its
        // neighbour's flag.
        support::fatal(fmt::format("screen feature table has a bad pattern: {}", pattern.error()));
      }
      built.push_back(std::move(*pattern));
    }
    return built;
  }();
  return patterns;
}

ScreenFeatures extract_features(std::string_view text) {
  ScreenFeatures features;
  const auto& patterns = compiled();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // For example, index 6 is "esc_to_interrupt" and sets EscToInterrupt. One text may set several
    // flags.
    if (patterns[i].matches(text)) features.set(static_cast<ScreenFeature>(i));
  }
  return features;
}

}  // namespace tarnwick::agents
