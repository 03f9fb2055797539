// The pane injector against real tmux servers on private sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "src/exec/run.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "src/transports/tmux/probe_job.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::transports::tmux {
namespace {

using support::TestFolder;
using namespace std::chrono_literals;
using Outcome = core::InjectionOutcome;
using ::testing::HasSubstr;

class InjectorTmux : public ::testing::Test {
 protected:
  InjectorTmux() {
    start(inner_, {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "cat"});
    // No "window-size manual": this tmux (3.3a) exits as soon as a client attaches with it.
    pane_ = trim(tmux(inner_, {"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout);
  }
  ~InjectorTmux() override {
    for (const auto& socket : servers_) tmux(socket, {"kill-server"});
  }

  static exec::Bounded tmux(const std::string& socket, std::vector<std::string> command) {
    std::vector<std::string> args = {"-f", "/dev/null", "-S", socket};
    args.insert(args.end(), command.begin(), command.end());
    return exec::run("tmux", args, std::nullopt, 5s);
  }
  void start(const std::string& socket, std::vector<std::string> command) {
    servers_.push_back(socket);
    exec::Bounded started = tmux(socket, command);
    ASSERT_TRUE(started.succeeded()) << started.stderr;
  }
  static std::string trim(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string screen() { return tmux(inner_, {"capture-pane", "-p", "-J", "-t", pane_}).stdout; }
  TmuxTarget target() const { return TmuxTarget{inner_, pane_}; }

  // Attaches a client to the inner server from a pane of an outer server.
  void attach_client() {
    start(outer_, {"new-session", "-d", "-x", "100", "-y", "30", "env", "-u", "TMUX", "tmux", "-f",
                   "/dev/null", "-S", inner_, "attach-session", "-t", "main"});
    for (int i = 0; i < 100 && tmux(inner_, {"list-clients"}).stdout.empty(); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(tmux(inner_, {"list-clients"}).stdout.empty());
  }

  TestFolder folder_;
  std::string inner_ = folder_ / "inner";
  std::string outer_ = folder_ / "outer";
  std::string pane_;
  std::vector<std::string> servers_;
  PaneInjector injector_{std::make_shared<const std::string>("tmux")};
};

TEST_F(InjectorTmux, PastesReadsBackAndPressesEnter) {
  const std::string payload = "-n '/tmp/shot one.png'";
  EXPECT_EQ(injector_.paste(target(), "tarnwick-port-request-1", payload),
            Outcome{Outcome::Performed{}});
  EXPECT_THAT(screen(), HasSubstr(payload));
  // The buffer is gone again.
  EXPECT_THAT(tmux(inner_, {"list-buffers"}).stdout, ::testing::Not(HasSubstr("tarnwick-")));
  EXPECT_EQ(injector_.send_enter(target()), Outcome{Outcome::Performed{}});
  // The same payload once more, with the first copy still on screen, is confirmed too.
  EXPECT_EQ(injector_.paste(target(), "tarnwick-port-request-2", payload),
            Outcome{Outcome::Performed{}});
}

TEST_F(InjectorTmux, OverlongPayloadFailsWithTmuxReason) {
  Outcome outcome = injector_.paste(target(), "tarnwick-port-request-3", std::string(20000, 'x'));
  ASSERT_TRUE(std::holds_alternative<Outcome::Failed>(outcome.value));
  EXPECT_THAT(std::get<Outcome::Failed>(outcome.value).evidence,
              HasSubstr("tmux could not set the paste buffer: exit 1: command too long"));
}

TEST_F(InjectorTmux, ProbeSeesCatInFront) {
  support::SystemClock clock;
  ProbeJobResult result =
      run_probe_job(injector_, clock, {target(), "tmux:inner:" + pane_, "cat", 2s, false});
  ASSERT_NE(result.reading.observation(), nullptr);
  EXPECT_EQ(result.reading.observation()->current_command, "cat");
  EXPECT_EQ(result.foreground, core::ForegroundReading::Matches);
}

TEST_F(InjectorTmux, FocusMovesTheAttachedClientAndFindsNoApplicationOnLinux) {
  attach_client();
  exec::Bounded window = tmux(inner_, {"new-window", "-d", "-t", "main:", "cat"});
  ASSERT_TRUE(window.succeeded()) << window.stderr;
  FocusResult result = injector_.focus(target());
  ASSERT_TRUE(result.fact.has_value())
      << (std::holds_alternative<Outcome::PartiallyPerformed>(result.outcome.value)
              ? std::get<Outcome::PartiallyPerformed>(result.outcome.value).evidence
              : "");
  const auto* moved = std::get_if<core::TmuxFocusFact::MovedClient>(&result.fact->value);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(moved->tty && moved->tty->starts_with("/dev/"));
  EXPECT_EQ(result.outcome,
            (Outcome{Outcome::PartiallyPerformed{
                "moved the tmux client to that pane, so the terminal is showing it",
                "no application was brought forward: no application is showing that tmux client — "
                "the processes above it end at the system launcher",
                false}}));
}

TEST_F(InjectorTmux, FocusOnServerWithoutClientsMovesNothing) {
  FocusResult result = injector_.focus(target());
  EXPECT_EQ(result.fact, (core::TmuxFocusFact{core::TmuxFocusFact::NoAttachedClient{}}));
  EXPECT_EQ(injector_.focus(TmuxTarget{inner_, "%99"}).outcome.value.index(), 3u);  // Failed
}

}  // namespace
}  // namespace tarnwick::transports::tmux
