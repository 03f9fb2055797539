#pragma once
// The nine things a normalised screen can show that tell what its agent is doing: a
// question or dialog for the user (the prompt features), an agent at work (the busy
// features), and the state of the composer line. The compiled table is built once per
// process and shared by every thread; extracting is a pure function.

#include <array>
#include <bitset>
#include <cstddef>
#include <string_view>
#include <vector>

#include "src/agents/screen/compiled_pattern.hpp"

namespace tarnwick::agents {

// The flags in table order.
enum class ScreenFeature : std::size_t {
  ApprovalQuestion = 0,
  NumberedChoiceMenu = 1,
  ConfirmCancelFooter = 2,
  ComposerTriggerToken = 3,
  SpinnerGerund = 4,
  CodexWorkingLine = 5,
  EscToInterrupt = 6,
  EmptyPromptLine = 7,
  ComposerPlaceholderLine = 8,
};

inline constexpr std::size_t kScreenFeatureCount = 9;

class ScreenFeatures {
 public:
  bool has(ScreenFeature feature) const { return flags_.test(static_cast<std::size_t>(feature)); }
  void set(ScreenFeature feature) { flags_.set(static_cast<std::size_t>(feature)); }
  // Any of the question features (approval question, numbered menu, dialog footer).
  std::size_t prompt_count() const;
  // Any of the working features (spinner line, Codex's working line, interrupt hint).
  bool any_busy() const;

  bool operator==(const ScreenFeatures&) const = default;

 private:
  std::bitset<kScreenFeatureCount> flags_;
};

struct ScreenFeatureSpec {
  std::string_view id;
  std::string_view pattern;
  std::string_view note;  // where the pattern comes from; takes no part in matching
};

extern const std::array<ScreenFeatureSpec, kScreenFeatureCount> kScreenFeatureSpecs;

// The feature patterns compiled, in table order; built by the first caller, and a
// pattern that does not compile stops the process.
const std::vector<CompiledPattern>& compiled();

// The features whose pattern matches anywhere in `text` (normalised, valid UTF-8).
ScreenFeatures extract_features(std::string_view text);

}  // namespace tarnwick::agents
