// Observation passes over fake programs (ps, claude, tmux), a fake process table and a
// fake clock: which pane gets which fact, what each pass reads, and the CPU window.
#include "src/agents/agent_observer.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <map>

#include "src/agents/observer_test_rig.hpp"
#include "src/agents/pass_instants.hpp"

namespace tarnwick::agents {
namespace {

using namespace std::chrono_literals;
using core::AgentFact;
using core::AgentKind;
using core::AgentStatus;
using ::testing::ElementsAre;

const std::string kWaitingScreen = "\x1b[1m❯\x1b[0m \n\n  ? for shortcuts   12:00\n";
const std::string kSpinnerScreen = "\x1b[33m✻\x1b[0m Thinking… (4s · esc to interrupt)\n❯ \n";
const std::string kQuestionScreen = "Do you want to proceed?\n❯ 1. Yes\n  2. No\n\nEsc to cancel\n";

// `ms` since the Unix epoch as UTC text in `format` (strftime's).
std::string utc_text(std::int64_t ms, const char* format) {
  std::time_t seconds = ms / 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

AgentFact fact(bool remote, AgentKind kind, AgentStatus status, std::uint8_t basis) {
  return AgentFact{remote, kind, status, basis};
}

// Panes added one by one on the faked programs and platform.
class ObserverTest : public ::testing::Test {
 protected:
  // A pane whose shell (pid) runs `command`, with `screen` what capturing it prints
  // (none: the capture fails). Its key, label and working directory follow its id.
  PaneObservationTarget pane(std::uint32_t pid, const std::string& command,
                             std::optional<std::string> screen = std::nullopt) {
    const std::string id = fmt::format("%{}", pid);
    rig_.add_pane(pid, command);
    if (screen) rig_.screens[id] = *screen;
    return PaneObservationTarget{"sock:" + id, "/tmp/sock",  id,  "main:@1." + id,
                                 "/w/" + id,   std::nullopt, pid, false};
  }

  // The Claude Code session file of `pid`, saying `status`.
  void session_file(std::uint32_t pid, const std::string& status) {
    rig_.folder.write(fmt::format("claude/{}.json", pid),
                      fmt::format(R"({{"pid":{},"version":"2.1.120","kind":"interactive",)"
                                  R"("startedAt":{},"status":"{}","statusUpdatedAt":{}}})",
                                  pid, kFakeStartSeconds * 1000, status, kFakeNowMs - 2000));
  }

  AgentObserver observer(std::size_t capture_limit = 8) {
    return AgentObserver::from_config(rig_.config(capture_limit));
  }

  // One pass at the clock's instants; the clock moves on only while tmux captures panes
  // (`rig_.capture_takes` each), so a CPU window lasts as long as the captures after it.
  std::vector<AgentFact> pass(AgentObserver& observer,
                              const std::vector<PaneObservationTarget>& targets) {
    const PassInstants at = pass_instants(*rig_.clock);
    return observer.observe_epoch(targets, at.now, at.now_ms);
  }

  // The runs, with the captures' socket left out.
  std::vector<std::string> runs() const {
    std::vector<std::string> runs;
    for (std::string run : rig_.runs) {
      if (run.starts_with("tmux /tmp/sock ")) run = "tmux " + run.substr(15);
      runs.push_back(run);
    }
    return runs;
  }

  ObserverRig rig_;
};

TEST_F(ObserverTest, GivesEachPaneItsFact) {
  std::vector<PaneObservationTarget> targets = {
      pane(100, "cat"),
      pane(110, "ssh build-host"),
      pane(120, "grok"),
      pane(130, "claude", kSpinnerScreen),
      pane(140, "claude", kQuestionScreen),
      pane(150, "/usr/local/bin/claude --resume", kWaitingScreen),
      pane(160, "claude", kWaitingScreen),
      pane(170, "claude"),  // its capture fails
      pane(180, "claude", kWaitingScreen),
  };
  targets.push_back(targets[3]);
  targets.back().key = "sock:%190";
  targets.back().dead = true;  // an agent is still listed under its pid
  session_file(151, "idle");
  // The listing speaks for the pane without a session file, and not over a usable one.
  rig_.listing = R"([{"pid":161,"kind":"interactive","status":"busy"},)"
                 R"({"pid":151,"kind":"interactive","status":"busy"}])";

  // The last Claude Code pane is past the capture limit.
  AgentObserver observer = this->observer(5);
  EXPECT_THAT(pass(observer, targets),
              ElementsAre(fact(false, AgentKind::Unknown, AgentStatus::Unknown, 1),
                          fact(true, AgentKind::Unknown, AgentStatus::Unknown, 1),
                          fact(false, AgentKind::Grok, AgentStatus::Unknown, 0),
                          fact(false, AgentKind::ClaudeCode, AgentStatus::Busy, 7),
                          fact(false, AgentKind::ClaudeCode, AgentStatus::Waiting, 5),
                          fact(false, AgentKind::ClaudeCode, AgentStatus::Ready, 6),
                          fact(false, AgentKind::ClaudeCode, AgentStatus::Busy, 6),
                          fact(false, AgentKind::ClaudeCode, AgentStatus::Unknown, 4),
                          fact(false, AgentKind::ClaudeCode, AgentStatus::Unknown, 3),
                          fact(false, AgentKind::Unknown, AgentStatus::Unknown, 2)));
  // One ps run, one listing, and one capture per classified pane (a failed one too).
  EXPECT_THAT(runs(), ElementsAre("ps", "claude", "tmux %130", "tmux %140", "tmux %150",
                                  "tmux %160", "tmux %170"));
}

TEST_F(ObserverTest, WithoutAProcessTableNoPaneHasAnAgent) {
  rig_.ps_fails = true;
  std::vector<PaneObservationTarget> targets = {pane(100, "claude", kWaitingScreen),
                                                pane(110, "ssh host")};
  AgentObserver observer = this->observer();
  EXPECT_THAT(pass(observer, targets),
              ElementsAre(fact(false, AgentKind::Unknown, AgentStatus::Unknown, 1),
                          fact(false, AgentKind::Unknown, AgentStatus::Unknown, 1)));
  EXPECT_THAT(runs(), ElementsAre("ps"));
}

TEST_F(ObserverTest, OnlyTheFirstPaneThatNeedsItIsSampled) {
  std::vector<PaneObservationTarget> targets = {pane(100, "claude", kWaitingScreen),
                                                pane(110, "claude", kWaitingScreen)};
  rig_.add_process(101, 0.5);
  rig_.capture_takes = 300ms;  // the second pane's capture is the window
  AgentObserver observer = this->observer();
  // First sight of both: the sampled pane is still inconclusive by activity, the other
  // has no CPU figure.
  EXPECT_THAT(pass(observer, targets),
              ElementsAre(fact(false, AgentKind::ClaudeCode, AgentStatus::Unknown, 7),
                          fact(false, AgentKind::ClaudeCode, AgentStatus::Unknown, 8)));
  // Start times for both subtrees; the window's two refreshes for the first only.
  EXPECT_EQ(rig_.table->refreshes_of(101), 3);
  EXPECT_EQ(rig_.table->refreshes_of(100), 3);
  EXPECT_EQ(rig_.table->refreshes_of(111), 1);
}

TEST_F(ObserverTest, ASampledLastPaneKeepsItsVerdict) {
  std::vector<PaneObservationTarget> targets = {pane(100, "claude", kSpinnerScreen),
                                                pane(110, "claude", kWaitingScreen)};
  rig_.add_process(111, 50);  // would read as busy, had the window lasted
  AgentObserver observer = this->observer();
  EXPECT_THAT(pass(observer, targets),
              ElementsAre(fact(false, AgentKind::ClaudeCode, AgentStatus::Busy, 7),
                          fact(false, AgentKind::ClaudeCode, AgentStatus::Unknown, 8)));
  EXPECT_EQ(rig_.table->refreshes_of(111), 3);
}

TEST_F(ObserverTest, AQuietEmptyPromptStillForASecondIsIdle) {
  // The busy pane captured after the quiet one gives its CPU window 300 ms.
  std::vector<PaneObservationTarget> targets = {pane(100, "claude", kWaitingScreen),
                                                pane(120, "claude", kSpinnerScreen)};
  rig_.add_process(101, 2.0);
  rig_.capture_takes = 300ms;
  const AgentFact busy = fact(false, AgentKind::ClaudeCode, AgentStatus::Busy, 7);
  AgentObserver observer = this->observer();
  EXPECT_THAT(pass(observer, targets),
              ElementsAre(fact(false, AgentKind::ClaudeCode, AgentStatus::Unknown, 7), busy));
  rig_.clock->advance(400ms);  // a second after the first pass's instant

  // The detached observer carries the screen's history; the fresh one starts again.
  AgentObserver held = observer.detach();
  EXPECT_THAT(pass(held, targets),
              ElementsAre(fact(false, AgentKind::ClaudeCode, AgentStatus::Ready, 7), busy));
  EXPECT_THAT(pass(observer, targets),
              ElementsAre(fact(false, AgentKind::ClaudeCode, AgentStatus::Unknown, 7), busy));
  EXPECT_EQ(observer.config().claude_sessions_dir, held.config().claude_sessions_dir);
}

// The window is stamped when its first sample is taken, so only the work of the pass
// after that sample counts towards its 200 ms.
TEST_F(ObserverTest, TheCpuWindowLastsFromItsFirstSample) {
  struct Case {
    const char* why;
    std::chrono::milliseconds capture;
    bool sampled_first;
    AgentFact sampled;
  };
  const Case cases[] = {
      {"the capture before the sampled pane does not count", 250ms, false,
       fact(false, AgentKind::ClaudeCode, AgentStatus::Unknown, 8)},
      {"one capture after it, too short a window", 150ms, true,
       fact(false, AgentKind::ClaudeCode, AgentStatus::Unknown, 8)},
      {"one capture after it, long enough", 250ms, true,
       fact(false, AgentKind::ClaudeCode, AgentStatus::Busy, 7)},
  };
  const AgentFact busy = fact(false, AgentKind::ClaudeCode, AgentStatus::Busy, 7);
  const PaneObservationTarget quiet = pane(110, "claude", kWaitingScreen);
  const PaneObservationTarget spinning = pane(100, "claude", kSpinnerScreen);
  rig_.add_process(111, 50);  // busy, when measured
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    rig_.capture_takes = c.capture;
    AgentObserver observer = this->observer();
    if (c.sampled_first) {
      EXPECT_THAT(pass(observer, {quiet, spinning}), ElementsAre(c.sampled, busy));
    } else {
      EXPECT_THAT(pass(observer, {spinning, quiet}), ElementsAre(busy, c.sampled));
    }
  }
}

TEST_F(ObserverTest, WithoutClaudeCodePanesNoClaudeSourceIsRead) {
  rig_.folder.write(
      "codex/" + utc_text(kFakeNowMs, "%Y/%m/%d") + "/rollout-1.jsonl",
      fmt::format(R"({{"type":"session_meta","payload":{{"cwd":"/w/%110","originator":"codex-tui",)"
                  R"("timestamp":"{}"}}}})"
                  "\n"
                  R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"task_started"}}}})"
                  "\n",
                  utc_text(kFakeNowMs - 30000, "%FT%TZ"), utc_text(kFakeNowMs - 5000, "%FT%TZ")));
  std::vector<PaneObservationTarget> targets = {pane(100, "grok", kWaitingScreen),
                                                pane(110, "codex", kWaitingScreen)};
  AgentObserver observer = this->observer();
  EXPECT_THAT(pass(observer, targets),
              ElementsAre(fact(false, AgentKind::Grok, AgentStatus::Unknown, 0),
                          fact(false, AgentKind::Codex, AgentStatus::Busy, 6)));
  EXPECT_THAT(runs(), ElementsAre("ps", "tmux %110"));
  EXPECT_EQ(rig_.table->refreshes_of(101), 0);
  EXPECT_EQ(rig_.table->refreshes_of(111), 1);
}

TEST(AgentObserverFromEnvironment, ReadsHomeOnce) {
  const char* home = getenv("HOME");
  const std::optional<std::string> saved = home ? std::optional<std::string>(home) : std::nullopt;
  setenv("HOME", "/home/someone", 1);
  AgentObserver at_home = AgentObserver::for_process_env();
  unsetenv("HOME");
  AgentObserver homeless = AgentObserver::for_process_env();
  if (saved) setenv("HOME", saved->c_str(), 1);

  EXPECT_EQ(at_home.config().claude_sessions_dir, "/home/someone/.claude/sessions");
  EXPECT_EQ(at_home.config().codex_sessions_dir, "/home/someone/.codex/sessions");
  EXPECT_EQ(homeless.config().claude_sessions_dir, ".claude/sessions");
  EXPECT_EQ(homeless.config().codex_sessions_dir, ".codex/sessions");
  // The user's own processes from the process table, this one among them.
  const ProcessTreeOutcome table = at_home.config().ps.run();
  ASSERT_NE(table.tree(), nullptr);
  EXPECT_TRUE(table.tree()->rows.contains(static_cast<std::uint32_t>(::getpid())));
  EXPECT_EQ(at_home.config().agents_cli.program, "claude");
  EXPECT_EQ(at_home.config().capture_limit, 8u);
}

}  // namespace
}  // namespace tarnwick::agents
