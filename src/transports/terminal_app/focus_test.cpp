// Bringing a Terminal.app tab forward: the key's coordinates, the program's arguments,
// each answer of the program, and the lane's refusals.
#include "src/transports/terminal_app/focus.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "src/transports/terminal_app/focus_lane.hpp"
#include "src/transports/tmux/fake_runner.hpp"
#include "support/clock.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"

namespace tarnwick::transports::apple_terminal {
namespace {

using core::InjectionOutcome;
using namespace std::chrono_literals;

// The transport is a separate parameter so that a case can pair a Terminal.app id with a foreign
// transport.
core::SessionKey terminal_key(std::string id,
                              core::Transport transport = core::Transport::AppleTerminal) {
  return core::SessionKey{transport, std::move(id), 1};
}

// Covers both halves of the key check, the transport and the id's prefix, and the way the rest is
// split and normalised.
TEST(TerminalFocusCoordinates, ReadFromATerminalTabKeyOnly) {
  struct Case {
    core::SessionKey key;
    std::optional<FocusCoordinates> at;
  };
  // The second row shows that white space, leading zeros and a plus sign drop out on both sides of
  // the colon. In the fourth, the tab part reads "3:4" and is no number. The last two rows each
  // break one half of the key check: a foreign prefix under the right transport, then the right
  // prefix under a foreign transport.
  const Case cases[] = {
      {terminal_key("appleTerminal:12:3"), FocusCoordinates{"12", "3"}},
      {terminal_key("appleTerminal: 012 : +3"), FocusCoordinates{"12", "3"}},
      {terminal_key("appleTerminal:12"), std::nullopt},
      {terminal_key("appleTerminal:12:3:4"), std::nullopt},
      {terminal_key("appleTerminal:w12:3"), std::nullopt},
      {terminal_key("iterm2:12:3"), std::nullopt},
      {terminal_key("appleTerminal:12:3", core::Transport::Iterm2), std::nullopt},
  };
  // The trace names the id, which the last row shares with the first; a failure there is told
  // apart by its transport.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.id);
    EXPECT_EQ(focus_coordinates(c.key), c.at);
  }
}

// Pins the complete command line, so a change to the program's text or to the way it is split must
// be repeated here.
TEST(TerminalFocus, TheProgramGoesLineByLineThenTheTabAndItsTty) {
  tmux::FakeRunner runner;
  runner.on("/usr/bin/osascript", [](const auto&) { return tmux::exited(0, "ok\n"); });
  EXPECT_EQ(focus(terminal_key("appleTerminal:12:3"), "ttys004", runner.runner()),
            InjectionOutcome{InjectionOutcome::Performed{}});
  ASSERT_EQ(runner.calls().size(), 1u);
  const auto call = runner.calls().at(0);
  // Guards the compile-time budget: the header promises callers that a focus blocks for at most
  // this long.
  EXPECT_EQ(call.timeout, 1500ms);
  // The 21 program lines give 42 arguments, and "--" with the three values makes 46. Indentation
  // is kept, and the line feed that ends the program adds no empty line of its own. The "--" ends
  // osascript's options, so what follows reaches the program as argv.
  const std::vector<std::string> expected = {
      "-e",
      "on run argv",
      "-e",
      "  set wid to (item 1 of argv) as integer",
      "-e",
      "  set tabIndex to (item 2 of argv) as integer",
      "-e",
      "  set expectedTty to item 3 of argv",
      "-e",
      "  tell application id \"com.apple.Terminal\"",
      "-e",
      "    set w to window id wid",
      "-e",
      "    set t to tab tabIndex of w",
      "-e",
      "    set targetTty to tty of t",
      "-e",
      "    if targetTty is not expectedTty then return \"moved\"",
      "-e",
      "    set selected of t to true",
      "-e",
      "    set index of w to 1",
      "-e",
      "    activate",
      "-e",
      "    repeat 12 times",
      "-e",
      "      try",
      "-e",
      "        if frontmost and (tty of selected tab of window 1) is targetTty then return \"ok\"",
      "-e",
      "      end try",
      "-e",
      "      delay 0.05",
      "-e",
      "    end repeat",
      "-e",
      "  end tell",
      "-e",
      "  return \"unconfirmed\"",
      "-e",
      "end run",
      "--",
      "12",
      "3",
      "/dev/ttys004"};
  EXPECT_EQ(call.args, expected);

  (void)focus(terminal_key("appleTerminal:12:3"), "/dev/pts/4", runner.runner());
  // The runner keeps its calls in order, so index 1 is this second focus. The tty is the last
  // argument.
  const auto again = runner.calls().at(1).args;
  EXPECT_EQ(again.back(), "/dev/pts/4");  // a path is passed unchanged
}

// Runs one valid request against different results of the command, so that the outcome depends on
// the result alone.
TEST(TerminalFocus, EachAnswerOfTheProgramHasItsOutcome) {
  struct Case {
    // A function and not a ready value, so that each row builds its result when the fake runner is
    // called.
    std::function<exec::Bounded()> run;
    InjectionOutcome outcome;
    const char* why;
  };
  // The first row has blanks around "ok" to show that the answer is trimmed. The "moved" and
  // "unconfirmed" rows exit with success too: it is the text and not the exit status that tells
  // them from a performed focus. The row with exit status 1 expects its error text to be passed on
  // behind "exit 1: ".
  const Case cases[] = {
      {[] { return tmux::exited(0, "  ok \n"); }, {InjectionOutcome::Performed{}}, "in front"},
      {[] { return tmux::exited(0, "moved\n"); },
       {InjectionOutcome::Unconfirmed{"that Terminal.app tab no longer holds the terminal "
                                      "Tarnwick listed; nothing was selected"}},
       "the tab shows another tty now"},
      {[] { return tmux::exited(0, "unconfirmed\n"); },
       {InjectionOutcome::Unconfirmed{
           "Terminal.app did not read back that tab as selected in its front window"}},
       "never read back in front"},
      {[] { return tmux::timed_out(1500ms); },
       {InjectionOutcome::Unconfirmed{
           "the Terminal.app focus timed out; whether the tab came forward is unknown"}},
       "osascript ran out of time"},
      {[] { return tmux::exited(1, "", "execution error: Can't get window id 12. (-1728)"); },
       {InjectionOutcome::Failed{"exit 1: execution error: Can't get window id 12. (-1728)"}},
       "the window is gone"},
      {[] {
         // Nothing was written and there is no exit status to quote, so focus falls back on its
         // own sentence.
         return exec::Bounded{"", "", {}, {}, exec::WaitFailed{}};
       },
       {InjectionOutcome::Failed{"the Terminal.app tab could not be selected"}},
       "a failure without a reason"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    tmux::FakeRunner runner;
    // The runner lives for one pass of the loop, so its reference to the row stays valid.
    runner.on("/usr/bin/osascript", [&c](const auto&) { return c.run(); });
    EXPECT_EQ(focus(terminal_key("appleTerminal:12:3"), "ttys004", runner.runner()), c.outcome);
  }
}

// Both refusals must come before the runner is used, since a program started without a known tty
// could not tell whether the tab is still the right one.
TEST(TerminalFocus, WithoutATabOrATtyNothingRuns) {
  struct Case {
    core::SessionKey key;
    std::optional<std::string> tty;
    std::string evidence;
  };
  const std::string no_tty =
      "Tarnwick has no tty for that Terminal.app tab, so it cannot tell which tab to select; "
      "nothing was sent";
  // A missing tty and an empty one are separate rows because focus tests for them separately; both
  // lead to the same evidence.
  const Case cases[] = {
      {terminal_key("appleTerminal:12"), "ttys004", "the target is not a Terminal.app tab"},
      {terminal_key("appleTerminal:12:3"), std::nullopt, no_tty},
      {terminal_key("appleTerminal:12:3"), "", no_tty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.id);
    tmux::FakeRunner runner;
    EXPECT_EQ(focus(c.key, c.tty, runner.runner()),
              InjectionOutcome{InjectionOutcome::Failed{c.evidence}});
    // The evidence alone would not show that nothing was started; the empty call list does.
    EXPECT_TRUE(runner.calls().empty());
  }
}

// The focus lane over a closed queue of these requests, until every one is reported.
struct TerminalFocusLaneRun {
  // core and runner are open to the test, which scripts them before run and inspects them
  // afterwards. stderr_text is filled by run.
  testing::ScriptedCore core;
  tmux::FakeRunner runner;
  std::string stderr_text;

  // The lane's body runs on the test's own thread, so there is nothing to wait for and the results
  // are complete when run returns.
  void run(std::vector<core::ActRequest> requests) {
    // Nothing takes requests out while the queue is being filled, so a test can pass at most
    // eight.
    auto queue = std::make_shared<support::BoundedQueue<core::ActRequest>>(8);
    for (auto& request : requests) EXPECT_TRUE(queue->send(std::move(request)));
    // Closing before the lane starts lets it take what is queued and then return; with an open
    // queue it would wait for more and the test would hang.
    queue->close();
    ::testing::internal::CaptureStderr();
    run_focus_adapter(router::LaneReceiver<core::ActRequest>(queue), core.handle(),
                      std::make_shared<support::SystemClock>(), runner.runner());
    stderr_text = ::testing::internal::GetCapturedStderr();
  }
};

// Work and kind are given separately so that a test can build a request whose two halves disagree.
core::ActRequest terminal_act(core::ActWork work, core::TransportActKind kind, std::uint64_t token,
                              std::optional<std::string> tty = "ttys004") {
  return core::ActRequest{std::move(tty), std::move(work), terminal_key("appleTerminal:12:3"),
                          token, kind};
}

// Both kinds go through one run, which also shows that a refusal does not end the lane: the second
// request still gets its line and its report.
TEST(TerminalFocusLane, TextAndEnterAreRefusedWithoutAskingOrRunning) {
  TerminalFocusLaneRun lane;
  lane.run({terminal_act(core::EnterWork{}, core::TransportActKind::Enter, 7),
            terminal_act(core::PasteWork{"hi"}, core::TransportActKind::Paste, 8)});
  EXPECT_EQ(lane.stderr_text,
            "tarnwick: port-request-7 did not perform its send Enter: Terminal.app takes no text "
            "or Enter from Tarnwick; nothing was sent\n"
            "tarnwick: port-request-8 did not perform its paste: Terminal.app takes no text or "
            "Enter from Tarnwick; nothing was sent\n");
  EXPECT_TRUE(lane.runner.calls().empty());
  const auto seen = lane.core.seen();
  // The sum is zero just when both counts are, so no permission was redeemed and none was
  // requested.
  EXPECT_EQ(seen.count("redeem granted") + seen.count("request ticket"), 0);
  ASSERT_EQ(seen.acts.size(), 2u);
  EXPECT_EQ(seen.acts[0].kind, core::TransportActKind::Enter);
  EXPECT_EQ(seen.acts[0].token, 7u);
}

// The kind Focus would pass the callback's first check, so the refusal has to come from
// run_act_lane, before the callback asks for permission or starts a job.
TEST(TerminalFocusLane, AnAuthorisationForAnotherActIsRefusedFirst) {
  TerminalFocusLaneRun lane;
  // A paste authorised as a focus: refused as such, not as text for Terminal.app.
  lane.run({terminal_act(core::PasteWork{"hi"}, core::TransportActKind::Focus, 6)});
  EXPECT_EQ(lane.stderr_text,
            "tarnwick: port-request-6 did not perform its paste: the request was refused: its "
            "authorisation does not name the act it asks for\n");
  EXPECT_TRUE(lane.runner.calls().empty());
  const auto seen = lane.core.seen();
  EXPECT_EQ(seen.count("redeem granted") + seen.count("request ticket"), 0);
}

// The two focuses differ in their token alone, so the different results come from the scripted
// permission.
TEST(TerminalFocusLane, AFocusNeedsTheUsersAuthorisation) {
  TerminalFocusLaneRun lane;
  lane.runner.on("/usr/bin/osascript", [](const auto&) { return tmux::exited(0, "ok\n"); });
  // The answers are used up in order: token 9 meets the refusal and token 10 the grant.
  lane.core.script([](auto& s) {
    s.granted_redemptions = {false, true};  // refused, then granted
  });
  lane.run({terminal_act(core::FocusWork{}, core::TransportActKind::Focus, 9),
            terminal_act(core::FocusWork{}, core::TransportActKind::Focus, 10)});
  EXPECT_EQ(lane.stderr_text,
            "tarnwick: port-request-9 did not perform its focus: Terminal.app Automation was not "
            "granted; no Apple event was sent\n");
  ASSERT_EQ(lane.runner.calls().size(), 1u);  // only the authorised one
  const auto seen = lane.core.seen();
  // The refused focus is reported to the core as well, which puts the performed one at index 1.
  ASSERT_EQ(seen.acts.size(), 2u);
  EXPECT_EQ(seen.acts[1].outcome, InjectionOutcome{InjectionOutcome::Performed{}});
}

// The exception is thrown inside the blocking job and must not escape into the lane. It arrives as
// an empty result, which the callback turns into the one line expected here.
TEST(TerminalFocusLane, ALostJobIsUnconfirmedWithOneLine) {
  TerminalFocusLaneRun lane;
  lane.runner.on("/usr/bin/osascript",
                 [](const auto&) -> exec::Bounded { throw std::runtime_error("broken"); });
  // Without this grant the request could end at the permission check and the throwing runner would
  // not be reached.
  lane.core.script([](auto& s) { s.granted_redemptions = {true}; });
  lane.run({terminal_act(core::FocusWork{}, core::TransportActKind::Focus, 11)});
  EXPECT_EQ(lane.stderr_text,
            "tarnwick: port-request-11 did not perform its focus: Tarnwick lost track of the "
            "Terminal.app focus before it finished\n");
}

// Two requests are queued so that the end of the lane can be seen: the second would be refused
// with a line of its own if the loop went on.
TEST(TerminalFocusLane, AReportTheCoreDoesNotAcknowledgeEndsTheLaneSilently) {
  TerminalFocusLaneRun lane;
  lane.core.script([](auto& s) { s.acknowledge_reports = false; });
  lane.run({terminal_act(core::EnterWork{}, core::TransportActKind::Enter, 12),
            terminal_act(core::EnterWork{}, core::TransportActKind::Enter, 13)});
  // The first refusal is written; its report goes unacknowledged and the lane ends
  // there, without asking the core about it and without a line of its own.
  EXPECT_EQ(lane.stderr_text,
            "tarnwick: port-request-12 did not perform its send Enter: Terminal.app takes no "
            "text or Enter from Tarnwick; nothing was sent\n");
  const auto seen = lane.core.seen();
  // The core records the report it does not acknowledge, so one act is seen, and token 13 never
  // gets that far.
  EXPECT_EQ(seen.acts.size(), 1u);
  EXPECT_EQ(seen.count("snapshot"), 0);
}

}  // namespace
}  // namespace tarnwick::transports::apple_terminal
