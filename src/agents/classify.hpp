#pragma once
// The judgement of what a pane's agent is doing (idle, busy, waiting for the user, or
// unknown) and on what evidence, from the pane's screen, the agent's own report, its
// kind and, for the one pane of a pass that needs it, a CPU sample. A pure function.

#include <cstdint>
#include <optional>

#include "core/model/agents/agent_enumerations.hpp"
#include "src/agents/cpu_probe.hpp"
#include "src/agents/screen/observe_screen.hpp"
#include "src/agents/self_report.hpp"

namespace tarnwick::agents {

enum class VerdictState : std::uint8_t { Idle = 0, Busy = 1, Waiting = 2, Unknown = 3 };

enum class VerdictEvidence : std::uint8_t {
  None = 0,         // no screen was captured
  Prompt = 1,       // questions on the screen
  SelfReport = 2,   // the agent's own report
  Activity = 3,     // working features, CPU use and a still screen
  NoCpuSample = 4,  // nothing decisive, and no CPU figure
};

enum class VerdictDetail : std::uint8_t {
  NoScreen = 0,
  SinglePromptCue = 1,  // only one question feature
  ComposerCommand = 2,  // the user is typing a command or mention
  NoSelfReport = 3,
  Inconclusive = 4,
  SelfReportedWaiting = 5,  // not believed without a question on the screen
};

struct Verdict {
  VerdictState state;
  VerdictEvidence evidence;
  std::optional<VerdictDetail> detail;

  bool operator==(const Verdict&) const = default;
};

struct ClassifyInput {
  std::optional<CpuSample> cpu;  // none: not sampled
  const ScreenSignal& screen;
  const SelfReportOutcome& self_report;
  core::AgentKind kind;  // Unknown when no agent was found
};

Verdict classify(const ClassifyInput& input);

// Whether the agent's own report counts for a pane of this kind: Claude Code believes
// only its own sources, Codex only its rollouts, and other panes none.
bool self_report_usable(const SelfReportOutcome& report, core::AgentKind kind);

}  // namespace tarnwick::agents
