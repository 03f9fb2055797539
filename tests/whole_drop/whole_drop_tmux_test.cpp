// Whole Drops into real tmux panes, one running `cat` and one running a fake Claude Code
// that echoes its input: the core actor, the storage worker, the router, the tmux lanes
// and the shell's two drivers assembled as the shell assembles them. Each Drop runs twice:
// on the real clock with one busy loop per core beside it, as a user on a busy machine
// meets it, and on a clock ten times slower.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "core/model/remote_hosts/remote_tmux_version.hpp"
#include "support/test_folder.hpp"
#include "support/text.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"
#include "tests/tmux_releases/tmux_on_path.hpp"
#include "tests/whole_drop/busy_loops.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {
namespace {

using namespace std::chrono_literals;
using core::DropStage;
using ::testing::HasSubstr;

// The clock a case runs on.
enum class DropClock { RealBesideBusyLoops, TenTimesSlower };

class WholeDropTmux : public ::testing::TestWithParam<DropClock> {
 protected:
  void SetUp() override {
    auto server = harness_.start_discovered_server("inner", {"cat"});
    ASSERT_TRUE(server.has_value()) << server.error();
    socket_ = *server;
    ASSERT_TRUE(harness_.attach_client(socket_));
    pane_ = main_pane(socket_);
  }

  void start(core::Settings settings = {}) {
    auto started = harness_.start(std::move(settings));
    ASSERT_TRUE(started.has_value()) << started.error();
    auto row = harness_.wait_for_session("tmux:inner:" + pane_);
    ASSERT_TRUE(row.has_value()) << "the scan never listed the pane";
    key_ = row->key;
  }

  // A second server whose pane runs a fake claude that echoes its input and whose
  // session file says it is idle; becomes the Drop's target once the scan lists it as
  // Claude Code, ready.
  void target_idle_claude() {
    const std::string claude = tarnwick::testing::install_fake_agent(
        folder_.path() / "bin", "claude", {.stdout = "\x1b[1m❯\x1b[0m \n", .echo = true});
    auto server = harness_.start_discovered_server("agent", {claude});
    ASSERT_TRUE(server.has_value()) << server.error();
    socket_ = *server;
    ASSERT_TRUE(harness_.attach_client(socket_));
    pane_ = main_pane(socket_);
    auto pid = tarnwick::testing::wait_for_fake_agent(claude, 10s);
    ASSERT_TRUE(pid.has_value());
    const std::string label(
        support::trim_white_space(tmux(socket_, {"display-message", "-p", "-t", pane_,
                                                 "#{session_name}:#{window_id}.#{pane_id}"})
                                      .stdout));
    ASSERT_TRUE(harness_.agent_home().write_claude_session(*pid, "idle", label));
  }

  // Whether tmux reads the pane as dead within five seconds.
  bool pane_dead() const {
    for (int i = 0; i < 250; ++i) {
      if (support::trim_white_space(
              tmux(socket_, {"display-message", "-p", "-t", pane_, "#{pane_dead}"}).stdout) ==
          "1") {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::string screen() const {
    return tarnwick::testing::without_trailing_blanks(
        tmux(socket_, {"capture-pane", "-p", "-J", "-t", pane_}).stdout);
  }
  // The screen once it shows `text` `times` times, or as it is after five seconds.
  std::string screen_showing(const std::string& text, int times = 1) const {
    return whole_drop::screen_showing([this] { return screen(); }, text, times);
  }

  // Begins a Drop of a new capture and returns its id and the capture's path.
  StartedDrop begin() {
    auto started = harness_.begin_drop();
    if (!started) {
      ADD_FAILURE() << started.error();
      return {};
    }
    return *started;
  }

  void choose(core::DropIntent intent, core::DropContext context) {
    auto chosen = harness_.choose_target(intent, key_, std::move(context));
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
  }

  // The Drop in flight once it reaches `stage`.
  std::optional<core::ActiveDrop> drop_in(DropStage stage) {
    auto snapshot = harness_.wait_for(
        [&](const core::AppSnapshot& s) { return s.active_drop && s.active_drop->stage == stage; });
    if (!snapshot) {
      auto now = harness_.wait_for([](const core::AppSnapshot&) { return true; }, 0ms);
      ADD_FAILURE() << "the Drop never reached the stage; it is "
                    << (now && now->active_drop ? now->active_drop->to_json().dump()
                                                : std::string("gone"));
      return std::nullopt;
    }
    return snapshot->active_drop;
  }
  bool settled() {
    return harness_.wait_for([](const core::AppSnapshot& s) { return !s.active_drop.has_value(); })
        .has_value();
  }

  support::TestFolder folder_;
  // On the slowed clock every deadline of the back end lasts ten times as long.
  WholeDropHarness harness_{folder_.path(), GetParam() == DropClock::TenTimesSlower ? 10 : 1};
  std::optional<BusyLoops> busy_ =
      GetParam() == DropClock::RealBesideBusyLoops ? std::make_optional<BusyLoops>() : std::nullopt;
  std::string socket_;
  std::string pane_;
  core::SessionKey key_;
};

TEST_P(WholeDropTmux, AttachOnlyTypesTheRenderedPathIntoThePane) {
  start();
  auto [id, path] = begin();
  choose(core::DropIntent::AttachOnly, context_for(path));
  ASSERT_TRUE(settled());
  EXPECT_THAT(screen_showing(built_in_prompt(path)), HasSubstr(built_in_prompt(path)));
  // No Return: cat has not echoed the line back.
  EXPECT_THAT(screen(),
              ::testing::Not(HasSubstr(built_in_prompt(path) + "\n" + built_in_prompt(path))));
  const std::string history = harness_.history_naming(id);
  EXPECT_THAT(history, HasSubstr("\"dropId\":\"" + id + "\""));
  EXPECT_THAT(history, HasSubstr("\"action\":\"attachOnly\""));
  EXPECT_THAT(history, HasSubstr("\"result\":\"done\""));
  // The capture is a record of the capture index, released when the Drop settled.
  const std::string index = harness_.read_data_file("captures.json");
  EXPECT_THAT(index,
              HasSubstr("\"path\":\"" + std::filesystem::path(path).filename().string() + "\""));
  EXPECT_THAT(index, ::testing::Not(HasSubstr("\"activeDrop\":true")));
}

TEST_P(WholeDropTmux, AttachAndSendToAnIdleClaudeCodePressesEnterWithoutAPause) {
  target_idle_claude();
  core::Settings settings;
  settings.attach_and_send_enabled = true;
  auto started = harness_.start(std::move(settings));
  ASSERT_TRUE(started.has_value()) << started.error();
  auto listed = harness_.wait_for([&](const core::AppSnapshot& s) {
    for (const auto& row : s.sessions) {
      if (row.key.id == "tmux:agent:" + pane_ && row.agent == core::AgentKind::ClaudeCode &&
          row.status == core::AgentStatus::Ready) {
        key_ = row.key;
        return true;
      }
    }
    return false;
  });
  ASSERT_TRUE(listed.has_value()) << "the scan never listed the pane as Claude Code, ready";

  auto [id, path] = begin();
  choose(core::DropIntent::AttachAndSend, context_for(path));
  bool asked = false;
  auto rest = harness_.wait_for([&](const core::AppSnapshot& s) {
    if (s.active_drop && s.active_drop->drop_id == id && s.active_drop->confirmation) asked = true;
    return !s.active_drop.has_value();
  });
  ASSERT_TRUE(rest.has_value()) << "the Drop never settled";
  EXPECT_FALSE(asked);
  // The fake echoes the submitted line, so the text shows twice once Enter was pressed.
  EXPECT_THAT(screen_showing(built_in_prompt(path), 2),
              HasSubstr(built_in_prompt(path) + "\n" + built_in_prompt(path)));
  const std::string history = harness_.history_naming(id);
  EXPECT_THAT(history, HasSubstr("\"dropId\":\"" + id + "\""));
  EXPECT_THAT(history, HasSubstr("\"action\":\"attachAndSend\""));
  EXPECT_THAT(history, HasSubstr("\"result\":\"done\""));
}

TEST_P(WholeDropTmux, AttachAndSendPausesForTheUnknownAgentThenPressesEnter) {
  core::Settings settings;
  settings.attach_and_send_enabled = true;
  start(settings);
  auto [id, path] = begin();
  choose(core::DropIntent::AttachAndSend, context_for(path));

  // The observation found no agent in the pane, so the core asks before it sends.
  auto paused = drop_in(DropStage::AwaitingConfirm);
  ASSERT_TRUE(paused && paused->confirmation);
  EXPECT_EQ(paused->confirmation->status, "Unknown");
  EXPECT_THAT(screen(), ::testing::Not(HasSubstr(path)));  // nothing typed yet

  auto confirmed =
      harness_.handle().confirm_drop(paused->confirmation->id, harness_.clock()->now());
  ASSERT_EQ(confirmed, true);
  ASSERT_TRUE(settled());
  // cat echoes the submitted line, so the text shows twice once Enter was pressed.
  EXPECT_THAT(screen_showing(built_in_prompt(path), 2),
              HasSubstr(built_in_prompt(path) + "\n" + built_in_prompt(path)));

  const std::string history = harness_.history_naming(id);
  EXPECT_THAT(history, HasSubstr("\"dropId\":\"" + id + "\""));
  EXPECT_THAT(history, HasSubstr("\"action\":\"attachAndSend\""));
  EXPECT_THAT(history, HasSubstr("\"result\":\"done\""));
}

TEST_P(WholeDropTmux, RefusesWhatThePaneWouldMishandleWithItsReason) {
  start();
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string note;
    const char* reason;
  };
  const Case cases[] = {
      // A note of two lines makes the prompt span lines and there is no request file to
      // point to instead. tmux 3.7 and later say that cat takes no pasted block; an older
      // tmux does not say whether the pane takes one.
      {"multi-line prompt without a request file", [] {}, "first line\nsecond line",
       core::remote_tmux_reports_bracket_flag(tarnwick::testing::tmux_on_path_version())
           ? "The program in that pane would run the first line of this text on its own, "
             "because it does not accept pasted text as a block."
           : "Tarnwick could not confirm that the program in that pane accepts pasted text as a "
             "block, and this text has more than one line."},
      {"pane in copy mode",
       [&] {
         ASSERT_TRUE(tmux(socket_, {"copy-mode", "-t", pane_}).succeeded());
       },
       "", "That pane is in copy mode, so keystrokes would go to the mode instead of the program."},
      // tmux keeps the pane open after cat exits, so the session stays listed; the Drop
      // says the program is gone rather than the session. Last: it ends the pane's program.
      {"pane whose program exited",
       [&] {
         ASSERT_TRUE(
             tmux(socket_, {"set-option", "-p", "-t", pane_, "remain-on-exit", "on"}).succeeded());
         const auto pid = support::trim_white_space(
             tmux(socket_, {"display-message", "-p", "-t", pane_, "#{pane_pid}"}).stdout);
         ASSERT_FALSE(pid.empty());
         ASSERT_EQ(::kill(std::stoi(std::string(pid)), SIGTERM), 0);
         ASSERT_TRUE(pane_dead());
       },
       "", "The program in that pane has exited, so nothing typed there would reach it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    auto [id, path] = begin();
    core::DropContext context = context_for(path);
    context.user_note = c.note;
    choose(core::DropIntent::AttachOnly, context);
    auto failed = drop_in(DropStage::Failed);
    ASSERT_TRUE(failed && failed->failure && failed->failure->blocked);
    EXPECT_EQ(failed->failure->blocked->reason, c.reason);
    EXPECT_EQ(failed->failure->blocked->lead, "Nothing was sent.");
    EXPECT_THAT(screen(), ::testing::Not(HasSubstr(path)));
    ASSERT_EQ(harness_.handle().cancel_drop_if(id, harness_.clock()->now()), true);
    ASSERT_TRUE(settled());
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, WholeDropTmux,
                         ::testing::Values(DropClock::RealBesideBusyLoops,
                                           DropClock::TenTimesSlower),
                         [](const ::testing::TestParamInfo<DropClock>& info) {
                           return info.param == DropClock::RealBesideBusyLoops
                                      ? "RealClockBesideBusyLoops"
                                      : "TenTimesSlower";
                         });

}  // namespace
}  // namespace tarnwick::whole_drop
