// The Terminal.app scan and focus against the fake osascript, whose tabs are real tmux
// panes under a fake Terminal.app process: the scan program goes as one argument, the
// facts carry the panes' real ttys and the fake application's instance, and a focus
// reaches the tab by window id, tab index and the pane's real /dev/pts path.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/linux_process_info.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "src/transports/terminal_app/focus.hpp"
#include "src/transports/terminal_app/scan_once.hpp"
#include "src/transports/terminal_app/scan_program.hpp"
#include "support/test_folder.hpp"
#include "tests/terminal_fakes/fake_terminal_rig.hpp"

namespace tarnwick::transports::apple_terminal {
namespace {

using core::InjectionOutcome;
using support::Json;
using testing::FakeTerminalRig;
using namespace std::chrono_literals;

// The scan and the focus are called directly, without a lane or a core. Each test writes a
// scenario over the same three panes, acts through the substituted runner and then asks the rig
// what the fake saw.
class TerminalAppLanes : public ::testing::Test {
 protected:
  TerminalAppLanes() : rig_(folder_.path() / "rig") {}

  void SetUp() override {
    // The application has to run before a scan, since the facts are compared with its pid and
    // start time. The ASSERT ends the setup early when it did not start.
    application_ = rig_.start_application("Terminal.app/Contents/MacOS/Terminal");
    ASSERT_TRUE(application_.has_value());
    first_ = rig_.new_pane({"cat"});
    second_ = rig_.new_pane({"cat"});
    third_ = rig_.new_pane({"cat"});
  }

  // The application's runner, with the fake in osascript's place.
  exec::CommandRunner runner() const {
    // The production runner and the fake's path are captured by value, so the returned function
    // owns both. Only the exact path /usr/bin/osascript is replaced; other programs run as they
    // are, with the same input and timeout.
    return [system = production_run(), fake = rig_.osascript()](
               const std::string& program, const std::vector<std::string>& args,
               std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
      return system(program == "/usr/bin/osascript" ? fake : program, args, input, timeout);
    };
  }

  // Windows 12 (two tabs) and 7 (one tab), holding the three panes.
  void scenario(Json fault = nullptr, std::string focus_answer = "ok") {
    // The window name and the contents of the first tab hold the bytes 0x1f and 0x1e, so the scan
    // must keep them from being taken for separators. The panes' real ttys tie the tabs to live
    // processes.
    Json windows = Json::array(
        {Json{{"id", "12"},
              {"name", "build \x1f logs"},
              {"tabs", Json::array({Json{{"tty", rig_.pane_tty(first_)},
                                         {"processes", "login,-zsh"},
                                         {"contents", "a\x1e screen"},
                                         {"history", "long scroll-back"}},
                                    Json{{"tty", rig_.pane_tty(second_)}, {"processes", "cat"}}})}},
         Json{
             {"id", "7"},
             {"name", "notes"},
             {"tabs", Json::array({Json{{"tty", rig_.pane_tty(third_)}, {"processes", "cat"}}})}}});
    Json program = testing::exported_program("terminal-scan", terminal_scan_program());
    // Marks the scan program as one that arrives as a single argument; the first test checks that
    // the fake logged exactly one line for it. The focus program is exported without this mark.
    program["whole"] = true;
    Json scenario = {
        {"programs", Json::array({program, testing::exported_program("terminal-focus",
                                                                     terminal_focus_program())})},
        {"terminal", {{"windows", windows}, {"focus_answer", focus_answer}}}};
    if (!fault.is_null()) scenario["fault"] = std::move(fault);
    rig_.write_scenario(std::move(scenario));
  }

  core::ScanResult scan(std::chrono::nanoseconds budget = 20s) {
    const support::SystemClock clock;
    return scan_once(3, budget, true, runner(), clock,
                     [] { return std::make_unique<platform::LinuxProcessInfo>(); });
  }

  InjectionOutcome focus_on(const std::string& key, std::optional<std::string> tty) {
    return focus(core::SessionKey{core::Transport::AppleTerminal, key, 1}, std::move(tty),
                 runner());
  }

  support::TestFolder folder_;
  FakeTerminalRig rig_;
  std::optional<pid_t> application_;
  std::string first_, second_, third_;
};

TEST_F(TerminalAppLanes, EveryTabIsListedUnderItsWindowWithTheApplicationsInstance) {
  scenario();
  const core::ScanResult result = scan();
  const auto calls = rig_.calls();
  // An ASSERT, because the checks below read the first call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["program"], "terminal-scan");  // the whole text, one argument
  EXPECT_EQ(calls[0]["lines"].size(), 1u);

  const auto& facts = std::get<std::vector<core::SessionFact>>(result.sessions);
  ASSERT_EQ(facts.size(), 3u);
  platform::LinuxProcessInfo processes;
  const auto start =
      lane::process_start_epoch_secs(processes, static_cast<std::uint32_t>(*application_));
  ASSERT_TRUE(start.has_value());
  const core::ServerInstanceId terminal{static_cast<std::uint32_t>(*application_), *start};
  // A tab's id is its position within its window, so it starts again at 1 in window 7. Only
  // together with the window id, carried in tmux_session, does it name one tab.
  const std::string ids[] = {"1", "2", "1"};
  const std::string windows[] = {"12", "12", "7"};
  const std::string panes[] = {first_, second_, third_};
  for (std::size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(facts[n].id, ids[n]);
    EXPECT_EQ(facts[n].tmux_session, windows[n]);
    EXPECT_EQ(facts[n].tty, rig_.pane_tty(panes[n]));
    EXPECT_EQ(facts[n].instance, terminal);
  }
  // The name was "build", a blank, the byte 0x1f, a blank and "logs". The byte turns into a blank
  // of its own, which makes three in a row.
  EXPECT_EQ(facts[0].window_name, "build   logs");  // separators inside a name cleared
  EXPECT_EQ(facts[0].current_command, "login,-zsh");
  // Outcomes go by window, not by tab: the two tabs of window 12 share one, so three facts give
  // two outcomes.
  const std::vector<core::SocketOutcome> listed = {
      {core::SocketRef::with_container_label("apple-terminal/12", "12"),
       core::SocketResultKind::Listed,
       {},
       false},
      {core::SocketRef::with_container_label("apple-terminal/7", "7"),
       core::SocketResultKind::Listed,
       {},
       false}};
  EXPECT_EQ(result.outcomes, listed);
  EXPECT_EQ(result.socket_count, 1u);
}

TEST_F(TerminalAppLanes, AScanThatFailsOrRunsOutOfTimeIsTheOneWholeOutcome) {
  const auto whole = core::SocketRef::with_container_label("apple-terminal", "Terminal.app");
  scenario(Json{{"exit", 1}, {"message", "execution error: Not authorized (-1743)"}});
  // The reason joins the exit status and the message of osascript, and stands under the
  // application as a whole, as no window was read.
  EXPECT_EQ(scan().outcomes, (std::vector<core::SocketOutcome>{
                                 {whole, core::SocketResultKind::Failed,
                                  "exit 1: execution error: Not authorized (-1743)", false}}));
  scenario(Json{{"sleep_seconds", 5}});
  // The fake sleeps 5 s against a budget of 300 ms, so the scan has to give up by itself.
  const core::ScanResult late = scan(300ms);
  EXPECT_EQ(
      late.outcomes,
      (std::vector<core::SocketOutcome>{{whole, core::SocketResultKind::TimedOut, {}, false}}));
  EXPECT_TRUE(std::get<std::vector<core::SessionFact>>(late.sessions).empty());
}

TEST_F(TerminalAppLanes, AFocusReachesTheTabThatStillHoldsItsTty) {
  scenario();
  const std::string tty = rig_.pane_tty(second_);
  // The last call in this test cuts five characters off a tty, which is "/dev/" only if the path
  // begins this way: "/dev/pts/4" would become "pts/4".
  ASSERT_TRUE(tty.starts_with("/dev/pts/"));
  EXPECT_EQ(focus_on("appleTerminal:12:2", tty), InjectionOutcome{InjectionOutcome::Performed{}});
  EXPECT_EQ(rig_.front(), "12:2");
  // The key "appleTerminal:12:2" is split into window 12 and tab 2, and the tty goes along as the
  // third argument, to be compared with the one the tab holds.
  EXPECT_EQ(rig_.calls().back()["extra"], Json::array({"12", "2", tty}));

  // The tty without "/dev/" reaches the same tab.
  EXPECT_EQ(focus_on("appleTerminal:7:1", rig_.pane_tty(third_).substr(5)),
            InjectionOutcome{InjectionOutcome::Performed{}});
  EXPECT_EQ(rig_.front(), "7:1");
}

TEST_F(TerminalAppLanes, AFocusThatCannotBeConfirmedSaysWhy) {
  scenario();
  // The tab now shows another terminal: nothing is selected.
  EXPECT_EQ(focus_on("appleTerminal:12:1", rig_.pane_tty(third_)),
            (InjectionOutcome{InjectionOutcome::Unconfirmed{
                "that Terminal.app tab no longer holds the terminal Tarnwick listed; nothing was "
                "selected"}}));
  // No focus has succeeded yet in this test, so an empty front shows that the mismatch was noticed
  // before anything was selected.
  EXPECT_EQ(rig_.front(), std::nullopt);
  // The window has gone: osascript fails with its own reason.
  EXPECT_EQ(focus_on("appleTerminal:99:1", rig_.pane_tty(first_)),
            (InjectionOutcome{InjectionOutcome::Failed{
                "exit 1: execution error: Terminal got an error: Can't get window id 99. "
                "(-1728)"}}));

  // The panes and the tty match here, but the fake gives another answer than "ok", so the focus
  // may not be reported as performed.
  scenario(nullptr, "unconfirmed");
  EXPECT_EQ(focus_on("appleTerminal:12:1", rig_.pane_tty(first_)),
            (InjectionOutcome{InjectionOutcome::Unconfirmed{
                "Terminal.app did not read back that tab as selected in its front window"}}));

  // A timeout gives Unconfirmed and not Failed, because the tab may have come forward before the
  // time ran out.
  scenario(Json{{"sleep_seconds", 5}});
  EXPECT_EQ(focus_on("appleTerminal:12:1", rig_.pane_tty(first_)),
            (InjectionOutcome{InjectionOutcome::Unconfirmed{
                "the Terminal.app focus timed out; whether the tab came forward is unknown"}}));
}

}  // namespace
}  // namespace tarnwick::transports::apple_terminal
