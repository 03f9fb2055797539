/*
 * Weighs one pane's screen, self-report and CPU sample and returns a verdict with the evidence
 * behind it. The sources are tried in falling order of rank and the first that settles the matter
 * returns, so the order of the checks is itself the rule. Doubt ends in Unknown with a detail.
 */
#include "src/agents/classify.hpp"

namespace tarnwick::agents {
namespace {

// Still enough to call idle: at most this much of the machine...
constexpr double kQuietPercent = 2.0;
// ...and this much or more is busy whatever the screen shows...
constexpr double kBusyPercent = 8.0;
// ...with the screen unchanged at least this long.
constexpr std::uint64_t kStillForMs = 1000;

}  // namespace

// A report counts only for the agent its source belongs to: a Codex rollout for Codex, any other
// source for Claude Code. For other kinds no report is usable.
bool self_report_usable(const SelfReportOutcome& report, core::AgentKind kind) {
  const auto* present = std::get_if<SelfReportOutcome::Present>(&report.value);
  if (present == nullptr) return false;
  const bool from_codex = present->source == SelfReportSource::CodexRollout;
  return (kind == core::AgentKind::ClaudeCode && !from_codex) ||
         (kind == core::AgentKind::Codex && from_codex);
}

Verdict classify(const ClassifyInput& input) {
  using enum VerdictState;
  const auto* observed = std::get_if<ScreenSignal::Observed>(&input.screen.value);
  if (observed == nullptr) return {Unknown, VerdictEvidence::None, VerdictDetail::NoScreen};
  const ScreenFeatures& features = observed->features;

  // Questions on the screen outrank everything, the agent's own report included.
  const std::size_t prompts = features.prompt_count();
  if (prompts >= 2) return {Waiting, VerdictEvidence::Prompt, std::nullopt};
  if (prompts == 1) return {Unknown, VerdictEvidence::Prompt, VerdictDetail::SinglePromptCue};

  // The std::get below relies on this check, which is true only for a Present report.
  if (self_report_usable(input.self_report, input.kind)) {
    switch (std::get<SelfReportOutcome::Present>(input.self_report.value).status) {
      case SelfReportStatus::Busy:
        return {Busy, VerdictEvidence::SelfReport, std::nullopt};
      case SelfReportStatus::Idle:
        if (features.has(ScreenFeature::ComposerTriggerToken)) {
          return {Unknown, VerdictEvidence::SelfReport, VerdictDetail::ComposerCommand};
        }
        return {Idle, VerdictEvidence::SelfReport, std::nullopt};
      case SelfReportStatus::Waiting:
        // No prompt cue was found on the screen by this point, so the agent's word alone does not
        // give Waiting.
        break;
    }
    return {Unknown, VerdictEvidence::SelfReport, VerdictDetail::SelfReportedWaiting};
  }

  if (features.any_busy()) return {Busy, VerdictEvidence::Activity, std::nullopt};

  const auto* measured = input.cpu ? std::get_if<CpuSample::Measured>(&input.cpu->value) : nullptr;
  if (measured == nullptr) {
    // A report that is present but from the wrong source is not absent, so it gives Inconclusive.
    const bool absent = std::holds_alternative<SelfReportOutcome::Absent>(input.self_report.value);
    return {Unknown, VerdictEvidence::NoCpuSample,
            absent ? VerdictDetail::NoSelfReport : VerdictDetail::Inconclusive};
  }
  const double percent = measured->percent;
  // Tested before stillness, so 50 percent is busy even on an unchanged screen.
  if (percent >= kBusyPercent) return {Busy, VerdictEvidence::Activity, std::nullopt};
  const Verdict inconclusive{Unknown, VerdictEvidence::Activity, VerdictDetail::Inconclusive};
  if (!observed->unchanged_for_ms) return inconclusive;
  // Both limits are inclusive: 2.0 percent and 1000 ms pass, while 5 percent is neither quiet nor
  // busy and stays undecided.
  if (percent > kQuietPercent || *observed->unchanged_for_ms < kStillForMs) return inconclusive;
  // Comes before the idle test, so a command being typed keeps a quiet pane from counting as idle.
  if (features.has(ScreenFeature::ComposerTriggerToken)) {
    return {Unknown, VerdictEvidence::Activity, VerdictDetail::ComposerCommand};
  }
  if (features.has(ScreenFeature::EmptyPromptLine) ||
      features.has(ScreenFeature::ComposerPlaceholderLine)) {
    return {Idle, VerdictEvidence::Activity, std::nullopt};
  }
  // Quiet and still, but with no empty prompt or placeholder to show that the agent awaits input.
  return inconclusive;
}

}  // namespace tarnwick::agents
