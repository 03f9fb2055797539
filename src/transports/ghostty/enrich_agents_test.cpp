// The Ghostty surfaces' observation pass over faked programs: only a surface whose
// terminal runs a foreground command leads to processes, and no tmux stands behind it.
#include "src/transports/ghostty/enrich_agents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/agents/observer_test_rig.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using core::AgentFact;
using core::AgentKind;
using core::AgentStatus;
using ::testing::ElementsAre;

// The working directory follows from the terminal id, so T1 gets /work/T1, as the full target
// comparison below expects.
core::GhosttySessionFact surface(const std::string& terminal, std::uint32_t pid,
                                 std::optional<core::GhosttyTerminalDevice> device) {
  core::GhosttySessionFact fact;
  fact.terminal = terminal;
  fact.cwd = "/work/" + terminal;
  fact.pid = pid;
  fact.device = std::move(device);
  return fact;
}

TEST(GhosttyEnrichAgents, OnlySurfacesRunningACommandLeadToProcesses) {
  agents::ObserverRig rig;
  rig.add_pane(100, "claude");
  // Process 110 is an agent too, so T2 and T3 stay without one because of their terminals and not
  // because of what they run.
  rig.add_pane(110, "claude");
  agents::AgentObserver observer = agents::AgentObserver::from_config(rig.config());

  std::vector<core::GhosttySessionFact> facts = {
      surface("T1", 100, core::GhosttyTerminalDevice{"/dev/ttys001", "claude"}),
      // The same processes, but the terminal reports no foreground command.
      surface("T2", 110, core::GhosttyTerminalDevice{"/dev/ttys002", ""}),
      surface("T3", 110, std::nullopt),
  };
  auto targets = observation_targets(facts);
  EXPECT_EQ(targets[0],
            (agents::PaneObservationTarget{"ghostty:T1", kNoTmuxSocket, "T1", "ghostty:T1",
                                           "/work/T1", "/dev/ttys001", 100, false}));
  EXPECT_EQ(targets[1].pid, std::nullopt);
  EXPECT_EQ(targets[2].pid, std::nullopt);

  enrich_agents(facts, observer, *rig.clock);
  EXPECT_EQ(facts[0].agent, (AgentFact{false, AgentKind::ClaudeCode, AgentStatus::Unknown, 4}));
  // Verdicts are assigned to all three surfaces, so the observer itself must return a default fact
  // for a target without a pid.
  EXPECT_EQ(facts[1].agent, AgentFact{});
  EXPECT_EQ(facts[2].agent, AgentFact{});
  // T2 and T3 add no run of their own, not even a screen capture, although their targets were
  // handed in.
  EXPECT_THAT(rig.runs, ElementsAre("ps", "claude", std::string("tmux ") + kNoTmuxSocket + " T1"));
}

TEST(GhosttyEnrichAgents, NoPassWithoutASurfaceRunningACommand) {
  agents::ObserverRig rig;
  rig.add_pane(100, "claude");
  agents::AgentObserver observer = agents::AgentObserver::from_config(rig.config());
  // Each surface fails for another reason: T1 has a command but an empty tty, T2 has a pid but no
  // device.
  std::vector<core::GhosttySessionFact> facts = {
      surface("T1", 100, core::GhosttyTerminalDevice{"", "claude"}),
      surface("T2", 100, std::nullopt)};
  enrich_agents(facts, observer, *rig.clock);
  // The default facts alone could also come from a pass that found nothing. The empty run list
  // shows that no program was started, ps included.
  EXPECT_TRUE(rig.runs.empty());
  EXPECT_EQ(facts[0].agent, AgentFact{});
  EXPECT_EQ(facts[1].agent, AgentFact{});
}

}  // namespace
}  // namespace tarnwick::transports::ghostty
