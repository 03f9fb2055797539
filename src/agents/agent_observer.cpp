#include "src/agents/agent_observer.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "src/agents/classify.hpp"
#include "src/agents/observe_pane.hpp"
#include "src/agents/rollout_probe.hpp"
#include "src/agents/session_file_index.hpp"

namespace tarnwick::agents {
namespace {

using core::AgentFact;
using core::AgentKind;

// Basis values below 4 say why a pane was not classified; 4 + the verdict's evidence
// says on what it was.
constexpr std::uint8_t kBasisNoStatusEvidence = 0;  // Grok and OpenCode report nothing
constexpr std::uint8_t kBasisNoAgent = 1;
constexpr std::uint8_t kBasisPaneDead = 2;
constexpr std::uint8_t kBasisCaptureLimit = 3;
constexpr std::uint8_t kBasisClassified = 4;

// What the agents say about themselves this pass; gathered once, dropped with the pass.
struct EpochSelfReports {
  RolloutIndex rollouts;
  AgentRoster roster{SelfReportAbsence::SourceUnreadable};
  ProcessStartTimes start_times;
  SessionFileIndex session_files;
};

core::AgentStatus status_of(VerdictState state) {
  switch (state) {
    case VerdictState::Idle:
      return core::AgentStatus::Ready;
    case VerdictState::Busy:
      return core::AgentStatus::Busy;
    case VerdictState::Waiting:
      return core::AgentStatus::Waiting;
    case VerdictState::Unknown:
      break;
  }
  return core::AgentStatus::Unknown;
}

AgentFact classified(AgentKind kind, const Verdict& verdict) {
  return AgentFact{
      false, kind, status_of(verdict.state),
      static_cast<std::uint8_t>(kBasisClassified + static_cast<std::uint8_t>(verdict.evidence))};
}

bool found(const AgentObservation& observation, AgentKind kind) {
  return observation.finding.agent() == kind;
}

// The pane whose CPU the pass samples, with what its first verdict rested on.
struct SampledPane {
  std::size_t index;
  AgentKind kind;
  ScreenSignal screen;
  SelfReportOutcome self_report;
};

// Whether classify would need a CPU figure for this pane: a screen without questions
// or working features, and no report of the agent's own that counts.
bool needs_cpu(const ScreenSignal& screen, const SelfReportOutcome& report, AgentKind kind) {
  const auto* observed = std::get_if<ScreenSignal::Observed>(&screen.value);
  return observed != nullptr && observed->features.prompt_count() == 0 &&
         !observed->features.any_busy() && !self_report_usable(report, kind);
}

}  // namespace

AgentObserver::AgentObserver(ObserverConfig config)
    : config_(std::move(config)),
      cpu_(config_.process_info()),
      start_probe_(config_.process_info()) {}

AgentObserver AgentObserver::for_process_env() {
  const char* home = std::getenv("HOME");
  return from_config(ObserverConfig::for_home(home != nullptr ? home : ""));
}

AgentObserver AgentObserver::from_config(ObserverConfig config) {
  return AgentObserver(std::move(config));
}

AgentObserver AgentObserver::detach() {
  AgentObserver fresh(config_);
  std::swap(*this, fresh);
  return fresh;
}

std::vector<AgentFact> AgentObserver::observe_epoch(
    const std::vector<PaneObservationTarget>& targets, support::MonotonicInstant now,
    std::int64_t now_ms) {
  std::unordered_set<std::string> keys;
  for (const auto& target : targets) keys.insert(target.key);
  idle_.retain_discovered(keys);

  // One process table for every pane; without it each walk ends with NoProcessTable.
  const ProcessTreeOutcome table = config_.ps.run();
  std::vector<AgentObservation> observations;
  observations.reserve(targets.size());
  for (const auto& target : targets) {
    observations.push_back(observe_pane(table.tree(), target.pid, target.dead));
  }

  // The agents' own reports are read only for the kinds that have panes here.
  const auto any_found = [&](AgentKind kind) {
    return std::any_of(observations.begin(), observations.end(),
                       [&](const auto& observation) { return found(observation, kind); });
  };
  EpochSelfReports reports;
  if (any_found(AgentKind::ClaudeCode)) {
    reports.session_files = SessionFileProbe{config_.claude_sessions_dir}.scan();
    reports.roster = config_.agents_cli.run();
  }
  if (any_found(AgentKind::Codex)) {
    reports.rollouts = RolloutProbe{config_.codex_sessions_dir}.scan();
  }
  std::vector<std::uint32_t> agent_pids;
  for (const auto& observation : observations) {
    if (found(observation, AgentKind::ClaudeCode) || found(observation, AgentKind::Codex)) {
      agent_pids.insert(agent_pids.end(), observation.pids.begin(), observation.pids.end());
    }
  }
  std::sort(agent_pids.begin(), agent_pids.end());
  agent_pids.erase(std::unique(agent_pids.begin(), agent_pids.end()), agent_pids.end());
  reports.start_times = start_probe_.collect(agent_pids);

  std::vector<AgentFact> facts(targets.size());
  std::size_t budget = config_.capture_limit;
  std::optional<SampledPane> sampled;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const PaneObservationTarget& target = targets[i];
    const AgentObservation& observation = observations[i];
    const auto* no_agent = std::get_if<PaneFinding::NoAgent>(&observation.finding.value);
    if (no_agent != nullptr) {
      facts[i] =
          no_agent->reason == NoAgentReason::PaneDead
              ? AgentFact{false, AgentKind::Unknown, core::AgentStatus::Unknown, kBasisPaneDead}
              : AgentFact{observation.remote_shell, AgentKind::Unknown, core::AgentStatus::Unknown,
                          kBasisNoAgent};
      continue;
    }
    const AgentKind kind = *observation.finding.agent();
    if (kind != AgentKind::ClaudeCode && kind != AgentKind::Codex) {
      facts[i] = AgentFact{false, kind, core::AgentStatus::Unknown, kBasisNoStatusEvidence};
      continue;
    }
    if (budget == 0) {
      facts[i] = AgentFact{false, kind, core::AgentStatus::Unknown, kBasisCaptureLimit};
      continue;
    }

    ScreenSignal screen =
        observe_screen(idle_, target.key, config_.screen.capture(target.socket, target.pane), now);
    SelfReportOutcome report;
    if (kind == AgentKind::ClaudeCode) {
      // A usable session file wins over the agents listing.
      report = reports.session_files.observe_pane(observation.pids, reports.start_times,
                                                  target.label, now_ms);
      if (std::holds_alternative<SelfReportOutcome::Absent>(report.value)) {
        report = reports.roster.observe_pane(observation.pids, now_ms);
      }
    } else {
      std::optional<std::int64_t> process_start;
      if (observation.agent_pid) {
        auto start = reports.start_times.find(*observation.agent_pid);
        if (start != reports.start_times.end()) process_start = start->second;
      }
      report = RolloutProbe::observe_pane(reports.rollouts, target.cwd, process_start, now_ms);
    }
    facts[i] = classified(kind, classify({std::nullopt, screen, report, kind}));
    --budget;

    // The first pane that needs a CPU figure gets the pass's one window, opened now so
    // that it spans the rest of the pass. It starts with its first sample, not with the
    // pass: the reader's figures cover only the time between its two samples.
    if (!sampled && !observation.pids.empty() && needs_cpu(screen, report, kind)) {
      cpu_.begin(observation.pids, config_.clock->monotonic_now());
      sampled = SampledPane{i, kind, std::move(screen), std::move(report)};
    }
  }

  if (sampled) {
    CpuSample sample = cpu_.finish(config_.clock->monotonic_now());
    facts[sampled->index] = classified(
        sampled->kind, classify({sample, sampled->screen, sampled->self_report, sampled->kind}));
  }
  return facts;
}

}  // namespace tarnwick::agents
