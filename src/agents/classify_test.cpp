// The classification rule, row by row.
#include "src/agents/classify.hpp"

#include <gtest/gtest.h>

#include "src/agents/self_report_test_support.hpp"

namespace tarnwick::agents {
namespace {

using core::AgentKind;
using enum ScreenFeature;
using enum VerdictState;
using enum VerdictEvidence;
using enum VerdictDetail;

// Builds a captured screen showing exactly the features in `set`. The default of 5000 ms is well
// past the 1000 ms that an idle verdict by CPU needs, so only the rows about timing give their
// own. std::nullopt means the screen has no earlier observation to compare with, and then even 1 %
// CPU gives Unknown.
ScreenSignal screen(std::initializer_list<ScreenFeature> set,
                    std::optional<std::uint64_t> unchanged_for_ms = 5000) {
  ScreenFeatures features;
  for (auto feature : set) features.set(feature);
  // The middle member of Observed stays empty in every row, so no expectation here depends on it.
  return {ScreenSignal::Observed{unchanged_for_ms, {}, features}};
}

// The one row that uses this also has 50 % CPU and a busy report. Either would give Busy if the
// missing screen were not decided first.
const ScreenSignal kNoScreen{ScreenSignal::Unavailable{CaptureOutcome{CaptureOutcome::TimedOut{}}}};

// With the default source a report counts only on a Claude Code pane. The same call in the Codex
// and Grok rows is therefore a report to be passed over, and rows about the listing or a rollout
// must name their source.
SelfReportOutcome reported(SelfReportStatus status,
                           SelfReportSource source = SelfReportSource::ClaudeSessionFile) {
  return {Present{std::nullopt, status, source}};
}
// An absent report and an unusable one end differently when there is no CPU figure: absent gives
// the detail NoSelfReport, while a report from another agent's source gives Inconclusive.
const SelfReportOutcome kNoReport{Absent{SelfReportAbsence::NotFound}};

// The rows sit right at the limits: 8.0 is already Busy, 2.0 can still be Idle and 2.01 cannot.
// Both limits are exact in a double, so no rounding blurs them.
std::optional<CpuSample> cpu(double percent) { return CpuSample{CpuSample::Measured{percent}}; }
const std::optional<CpuSample> kNotSampled;
// A sample that was tried but gave no figure. It must lead to the same verdict as kNotSampled,
// which two otherwise equal rows check.
const std::optional<CpuSample> kCpuUnavailable =
    CpuSample{CpuSample::Unavailable{CpuUnavailable::WindowTooShort}};

// The row owns its screen and report because ClassifyInput keeps only references to them.
struct ClassifyCase {
  const char* name;
  std::optional<CpuSample> cpu;
  ScreenSignal screen;
  SelfReportOutcome report;
  AgentKind kind;
  // Compared as a whole, so a row fails on the wrong evidence or detail even when the state is
  // right.
  Verdict want;
};

// The rows follow the order of decision: no capture, question features, a usable report, working
// features, then CPU with a still screen. Some carry evidence for a later rule to show that it
// loses: the row with three prompt features also has SpinnerGerund, which gives Busy when no
// question is on the screen.
TEST(Classify, FirstMatchingRowWins) {
  // Idle by CPU needs everything at once: at most 2 %, a screen unchanged for at least 1000 ms, an
  // empty prompt line or placeholder in sight, and no command being typed. The last rows take away
  // one condition at a time, and each expects Unknown.
  const ClassifyCase cases[] = {
      {"no screen, whatever else",
       cpu(50),
       kNoScreen,
       reported(SelfReportStatus::Busy),
       AgentKind::ClaudeCode,
       {Unknown, None, NoScreen}},
      // Questions on the screen outrank the agent's own report.
      {"two prompt features",
       kNotSampled,
       screen({ApprovalQuestion, ConfirmCancelFooter}),
       reported(SelfReportStatus::Busy),
       AgentKind::ClaudeCode,
       {Waiting, Prompt, std::nullopt}},
      {"three prompt features",
       kNotSampled,
       screen({ApprovalQuestion, NumberedChoiceMenu, ConfirmCancelFooter, SpinnerGerund}),
       kNoReport,
       AgentKind::Codex,
       {Waiting, Prompt, std::nullopt}},
      {"one prompt feature",
       kNotSampled,
       screen({NumberedChoiceMenu}),
       reported(SelfReportStatus::Idle),
       AgentKind::ClaudeCode,
       {Unknown, Prompt, SinglePromptCue}},
      {"Claude Code reports busy",
       kNotSampled,
       screen({EmptyPromptLine}),
       reported(SelfReportStatus::Busy),
       AgentKind::ClaudeCode,
       {Busy, SelfReport, std::nullopt}},
      {"Claude Code's listing reports idle",
       kNotSampled,
       screen({}),
       reported(SelfReportStatus::Idle, SelfReportSource::ClaudeRoster),
       AgentKind::ClaudeCode,
       {Idle, SelfReport, std::nullopt}},
      {"idle while a command is typed",
       kNotSampled,
       screen({ComposerTriggerToken}),
       reported(SelfReportStatus::Idle),
       AgentKind::ClaudeCode,
       {Unknown, SelfReport, ComposerCommand}},
      {"waiting without a question on the screen",
       kNotSampled,
       screen({}),
       reported(SelfReportStatus::Waiting),
       AgentKind::ClaudeCode,
       {Unknown, SelfReport, SelfReportedWaiting}},
      {"Codex's rollout",
       kNotSampled,
       screen({}),
       reported(SelfReportStatus::Busy, SelfReportSource::CodexRollout),
       AgentKind::Codex,
       {Busy, SelfReport, std::nullopt}},
      // A report from another agent's source is passed over.
      {"Claude Code's report on a Codex pane",
       kNotSampled,
       screen({SpinnerGerund}),
       reported(SelfReportStatus::Idle),
       AgentKind::Codex,
       {Busy, Activity, std::nullopt}},
      {"a rollout on a Claude Code pane",
       kNotSampled,
       screen({}),
       reported(SelfReportStatus::Idle, SelfReportSource::CodexRollout),
       AgentKind::ClaudeCode,
       {Unknown, NoCpuSample, Inconclusive}},
      {"a report on a Grok pane",
       kNotSampled,
       screen({}),
       reported(SelfReportStatus::Idle),
       AgentKind::Grok,
       {Unknown, NoCpuSample, Inconclusive}},
      {"Codex working",
       kNotSampled,
       screen({CodexWorkingLine}),
       kNoReport,
       AgentKind::Codex,
       {Busy, Activity, std::nullopt}},
      {"interrupt hint",
       kNotSampled,
       screen({EscToInterrupt}),
       kNoReport,
       AgentKind::ClaudeCode,
       {Busy, Activity, std::nullopt}},
      {"nothing decisive, not sampled",
       kNotSampled,
       screen({EmptyPromptLine}),
       kNoReport,
       AgentKind::ClaudeCode,
       {Unknown, NoCpuSample, NoSelfReport}},
      {"nothing decisive, sample unavailable",
       kCpuUnavailable,
       screen({EmptyPromptLine}),
       kNoReport,
       AgentKind::ClaudeCode,
       {Unknown, NoCpuSample, NoSelfReport}},
      {"busy by CPU at exactly 8",
       cpu(8.0),
       screen({EmptyPromptLine}),
       kNoReport,
       AgentKind::ClaudeCode,
       {Busy, Activity, std::nullopt}},
      {"CPU on the first observation",
       cpu(1),
       screen({EmptyPromptLine}, std::nullopt),
       kNoReport,
       AgentKind::ClaudeCode,
       {Unknown, Activity, Inconclusive}},
      {"idle at exactly 2 and 1000 ms",
       cpu(2.0),
       screen({EmptyPromptLine}, 1000),
       kNoReport,
       AgentKind::ClaudeCode,
       {Idle, Activity, std::nullopt}},
      {"2.01 is too busy",
       cpu(2.01),
       screen({EmptyPromptLine}, 1000),
       kNoReport,
       AgentKind::ClaudeCode,
       {Unknown, Activity, Inconclusive}},
      {"999 ms is too recent",
       cpu(2.0),
       screen({EmptyPromptLine}, 999),
       kNoReport,
       AgentKind::ClaudeCode,
       {Unknown, Activity, Inconclusive}},
      {"quiet while a command is typed",
       cpu(0),
       screen({ComposerTriggerToken, EmptyPromptLine}),
       kNoReport,
       AgentKind::ClaudeCode,
       {Unknown, Activity, ComposerCommand}},
      {"Codex's rotating hint",
       cpu(0),
       screen({ComposerPlaceholderLine}),
       kNoReport,
       AgentKind::Codex,
       {Idle, Activity, std::nullopt}},
      {"quiet with no composer in sight",
       cpu(0),
       screen({}),
       kNoReport,
       AgentKind::ClaudeCode,
       {Unknown, Activity, Inconclusive}},
  };
  for (const auto& c : cases) {
    // The temporary input refers into `c`, which outlives the call.
    EXPECT_EQ(classify({c.cpu, c.screen, c.report, c.kind}), c.want) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::agents
