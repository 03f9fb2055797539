// The iTerm2 sessions' observation pass over faked programs: their captures name no
// tmux server, so agents are found but their state stays unknown.
#include "src/transports/iterm2/agent_observation_pass.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/agents/observer_test_rig.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

using core::AgentFact;
using core::AgentKind;
using core::AgentStatus;
using ::testing::ElementsAre;

// The tty takes the last digit of the pid, so 105 gives /dev/ttys005, while 100, 110 and 120 all
// give /dev/ttys000. Every session shares the container label "w1" and the socket path, which
// leaves the GUID, the pid and the dead flag to tell them apart.
core::SessionFact session(const std::string& guid, std::uint32_t pid, bool dead = false) {
  core::SessionFact fact;
  fact.id = guid;
  fact.socket = core::SocketRef::with_container_label("/iterm2/window-1", "w1");
  fact.cwd = "/work/" + guid;
  fact.tty = "/dev/ttys00" + std::to_string(pid % 10);
  fact.pid = pid;
  fact.pane_dead = dead;
  return fact;
}

TEST(Iterm2AgentObservation, TargetsNameTheSessionAndItsProcess) {
  auto targets = observation_targets({session("GUID-A", 105, true)});
  // A wrong count must end the test here, because the next line reads targets[0].
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], (agents::PaneObservationTarget{"w1:GUID-A", "/iterm2/window-1", "GUID-A",
                                                       "iterm2:w1:GUID-A", "/work/GUID-A",
                                                       "/dev/ttys005", 105, true}));
}

TEST(Iterm2AgentObservation, FindsAgentsWithoutAScreen) {
  agents::ObserverRig rig;
  rig.add_pane(100, "claude");
  rig.add_pane(110, "ssh build-host");
  rig.add_pane(120, "grok");
  agents::AgentObserver observer = agents::AgentObserver::from_config(rig.config());

  std::vector<core::SessionFact> none;
  enrich_with_agent_observation(none, observer, *rig.clock);
  // The empty pass must leave no run behind: the same list is compared in full at the end, so a
  // run recorded here would show up there too.
  EXPECT_TRUE(rig.runs.empty());

  // D has the same pid as A, the one the rig gave claude, but its pane is dead.
  std::vector<core::SessionFact> facts = {session("A", 100), session("B", 110), session("C", 120),
                                          session("D", 100, true)};
  enrich_with_agent_observation(facts, observer, *rig.clock);
  EXPECT_EQ(facts[0].agent, (AgentFact{false, AgentKind::ClaudeCode, AgentStatus::Unknown, 4}));
  EXPECT_EQ(facts[1].agent, (AgentFact{true, AgentKind::Unknown, AgentStatus::Unknown, 1}));
  EXPECT_EQ(facts[2].agent, (AgentFact{false, AgentKind::Grok, AgentStatus::Unknown, 0}));
  // D shows that a matching pid is not enough: the same process makes A a ClaudeCode agent, while
  // the dead pane keeps the kind Unknown.
  EXPECT_EQ(facts[3].agent, (AgentFact{false, AgentKind::Unknown, AgentStatus::Unknown, 2}));
  // The capture was tried at the session's own address, and spent.
  EXPECT_THAT(rig.runs, ElementsAre("ps", "claude", "tmux /iterm2/window-1 A"));
}

}  // namespace
}  // namespace tarnwick::transports::iterm2
