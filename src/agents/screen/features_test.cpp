// The screen features of normalised texts.
#include "src/agents/screen/features.hpp"

#include <gtest/gtest.h>

#include "src/agents/screen/normalize.hpp"

namespace tarnwick::agents {
namespace {

using enum ScreenFeature;

ScreenFeatures features_of(std::initializer_list<ScreenFeature> set) {
  ScreenFeatures features;
  for (auto feature : set) features.set(feature);
  return features;
}

struct FeatureCase {
  std::string screen;  // before normalisation
  std::initializer_list<ScreenFeature> features;
};

TEST(ExtractFeatures, FindsEachFeatureInTheNormalForm) {
  const FeatureCase cases[] = {
      {"✻ Thinking… (3s · esc to interrupt)", {SpinnerGerund, EscToInterrupt}},
      // Indented, the spinner line is no longer a working line at the left edge.
      {"  ✻ Thinking… (3s · esc to interrupt)", {EscToInterrupt}},
      {"• Working (12s • esc to interrupt)", {CodexWorkingLine, EscToInterrupt}},
      {"› Implement {feature}", {ComposerPlaceholderLine}},
      {"❯ ", {EmptyPromptLine}},
      {"❯ /model", {ComposerTriggerToken}},
      {"> @src/main.cpp ", {ComposerTriggerToken}},
      {"Do you want to proceed?\n❯ 1. Yes\n  2. No\n\nEsc to cancel",
       {ApprovalQuestion, NumberedChoiceMenu, ConfirmCancelFooter}},
      {"Overwrite it? (y/N)", {ApprovalQuestion}},
      {"Press Enter to continue", {ConfirmCancelFooter}},
      // The interrupt hint is matched as written.
      {"Esc to interrupt", {}},
      {"❯ fix the bug", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_features(normalize_bytes(c.screen).text), features_of(c.features))
        << c.screen;
  }
}

}  // namespace
}  // namespace tarnwick::agents
