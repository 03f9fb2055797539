// Reading the Terminal.app scan's output into tab facts, and the scan's answers for
// each way its one osascript run can end.
#include "src/transports/terminal_app/tab_records.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "platform/fake_process_info.hpp"
#include "src/permissions/scripted_tcc_backend.hpp"
#include "src/transports/terminal_app/decimal_id.hpp"
#include "src/transports/terminal_app/scan_lane.hpp"
#include "src/transports/terminal_app/scan_once.hpp"
#include "src/transports/terminal_app/scan_program.hpp"
#include "src/transports/tmux/fake_runner.hpp"
#include "support/clock.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"

namespace tarnwick::transports::apple_terminal {
namespace {

// Spelled out here instead of shared with the parser, so that a changed separator there makes
// these tests fail.
const std::string RS = "\x1e", US = "\x1f";

// Builds one record the way the scan program prints it, with the record separator in front and
// field separators between: {"12", "1"} becomes RS, 12, US, 1. The number of fields is up to the
// caller, which lets a test make records that are too short or too long.
std::string tab_line(const std::vector<std::string>& fields) {
  std::string line = RS;
  for (std::size_t n = 0; n < fields.size(); ++n) line += (n ? US : "") + fields[n];
  return line;
}

// Readers over an empty process table. terminal_app_pid finds nothing in it, so results carry no
// instance and do not depend on what runs on the test machine.
ProcessReader no_terminal_process() {
  return [] {
    return std::make_unique<platform::FakeProcessInfo>(
        std::make_shared<platform::FakeProcessTable>());
  };
}

// Window ids and tab indexes end up in keys and socket paths, so one number must have one
// spelling. Surrounding blanks, a single plus sign and leading zeros are dropped; signs without
// digits, inner blanks and values above the unsigned 64-bit range give no id.
TEST(TerminalDecimalId, OnlyPlainDecimalsInTheirShortestForm) {
  struct Case {
    const char* text;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"12", "12"},
      {" 0012", "12"},
      {"007", "7"},
      {" +12 ", "12"},
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},  // the largest u64
      {"18446744073709551616", std::nullopt},            // one more
      {"w12", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-3", std::nullopt},
      {"++3", std::nullopt},
      {"1 2", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"١٢", std::nullopt},  // digits, but not ASCII ones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimal_id(c.text), c.id);
  }
}

// Six records go in, followed by a lone separator that adds an empty piece. parse_records drops
// the empty piece and the five-field record, leaving five; facts_from_with_instance then drops
// "w12", leaving four.
TEST(TerminalTabRecords, RecordsBecomeTabFactsAndUnreadableOnesAreSkipped) {
  const std::string output =
      tab_line({"12", "1", "/dev/ttys001", "login,-zsh", "screen", "history", "build"}) +
      tab_line({"12", "2", "   ", "-zsh", "", "", "build"}) +
      tab_line({"12", "3", "/dev/ttys009", "-zsh", "", ""}) +        // six fields: kept
      tab_line({"12", "4", "/dev/ttys010", "-zsh", ""}) +            // five fields: skipped
      tab_line({"w12", "1", "/dev/ttys011", "-zsh", "", "", "x"}) +  // not an id: skipped
      tab_line({" 007", "+1", "/dev/ttys002", "vim", "", "", "notes", "", "", "extra"}) + RS;
  // Not printed in the records, so it has to reach the facts through the second argument.
  const core::ServerInstanceId terminal{450, 1700000000};
  const auto facts = facts_from_with_instance(parse_records(output), terminal);
  ASSERT_EQ(facts.size(), 4u);

  // Compared as a whole below, so a field that starts to be filled by mistake also fails the test.
  core::SessionFact first;
  first.instance = terminal;
  first.id = "1";
  first.tmux_session = "12";
  first.title = "build";
  first.window_id = "12";
  first.window_name = "build";
  first.current_command = "login,-zsh";
  first.socket = core::SocketRef::with_container_label("apple-terminal/12", "12");
  first.tty = "/dev/ttys001";
  EXPECT_EQ(facts[0], first);  // no agent observed, no pid, nothing of the contents

  EXPECT_EQ(facts[1].id, "2");
  EXPECT_EQ(facts[1].tty, std::nullopt);  // a blank tty is none
  EXPECT_EQ(facts[2].id, "3");
  EXPECT_EQ(facts[2].window_name, "");  // the missing seventh field
  // The record with ten fields is kept and its tenth ignored; its " 007" and "+1" come out as 7
  // and 1, in the socket path too.
  EXPECT_EQ(facts[3].id, "1");
  EXPECT_EQ(facts[3].tmux_session, "7");
  EXPECT_EQ(facts[3].socket.path, "apple-terminal/7");
}

// Pid 900 matches by name and 450 by path. Pid 100 would be the smallest match, but it belongs to
// another user and must be passed over, so the answer is 450.
TEST(TerminalTabRecords, TheInstanceIsTheSmallestTerminalPidOfTheUsersOwn) {
  auto table = std::make_shared<platform::FakeProcessTable>();
  // Records belong to the user running the test unless a case gives another id, since
  // terminal_app_pid filters by owner.
  auto process = [](std::uint32_t pid, std::string name, std::optional<std::string> path,
                    std::uint32_t user = ::getuid()) {
    platform::ProcessRecord record;
    record.user = user;
    record.pid = pid;
    record.name = std::move(name);
    record.executable = std::move(path);
    return record;
  };
  table->set(process(900, "Terminal", std::nullopt));
  table->set(process(450, "launcher", "/System/Applications/Utilities/Terminal.app/Contents/x"));
  table->set(process(300, "iTerm2", "/Applications/iTerm.app/Contents/MacOS/iTerm2"));
  table->set(process(320, "TerminalHelper", std::nullopt));  // contains neither text
  table->set(process(100, "Terminal", std::nullopt, ::getuid() + 1));  // another account's
  platform::FakeProcessInfo reader(table);
  EXPECT_EQ(terminal_app_pid(reader), 450u);

  // With 450 gone, 900 still matches by its name; the new 200 matches because its name holds the
  // bundle id, and it is the smaller one.
  table->remove(450);
  table->set(process(200, "com.apple.Terminal.agent", std::nullopt));
  platform::FakeProcessInfo again(table);
  EXPECT_EQ(terminal_app_pid(again), 200u);
}

// Hands interpret ready-made run results, so no process is started and the time-out case does not
// wait.
TEST(TerminalScan, EachWayTheRunEndsHasItsAnswer) {
  struct Case {
    exec::Bounded run;
    std::vector<core::SocketOutcome> outcomes;
    std::size_t facts;
    // The expected socket_count, which is 1 even for a time-out or a failed run and drops to 0
    // when the executable is missing.
    std::uint64_t count;
    std::optional<core::ScanFailure> failure;
    const char* why;
  };
  const auto whole = core::SocketRef::with_container_label("apple-terminal", "Terminal.app");
  // A window's outcome has its id both as the path suffix and as the label, as
  // facts_from_with_instance builds it.
  auto listed = [](const char* window) {
    return core::SocketOutcome{
        core::SocketRef::with_container_label(std::string("apple-terminal/") + window, window),
        core::SocketResultKind::Listed,
        {},
        false};
  };
  // Three tabs in two windows: three facts but two outcomes. The closing "\r\n" stands for the
  // line ending after the program's output, which interpret strips before it parses.
  const std::string two_windows = tab_line({"12", "1", "/dev/ttys001", "-zsh", "", "", "a"}) +
                                  tab_line({"12", "2", "/dev/ttys002", "-zsh", "", "", "a"}) +
                                  tab_line({"7", "1", "/dev/ttys003", "-zsh", "", "", "b"}) +
                                  "\r\n";
  // The two Failed cases differ in where the detail comes from. The exit with status 1 keeps the
  // first line of its error text behind "exit 1: ", while the run without a readable reason gets
  // the fixed wording "osascript failed".
  const Case cases[] = {
      {tmux::exited(0, two_windows),
       {listed("12"), listed("7")},
       3,
       1,
       std::nullopt,
       "two windows, one outcome each in order of appearance"},
      {tmux::exited(0, "\n"), {}, 0, 1, std::nullopt, "Terminal.app not running"},
      {tmux::timed_out(std::chrono::seconds(2)),
       {{whole, core::SocketResultKind::TimedOut, {}, false}},
       0,
       1,
       std::nullopt,
       "the one run timed out"},
      {exec::Bounded{
           "", "failed to spawn", {}, {}, exec::SpawnFailed{std::errc::no_such_file_or_directory}},
       {},
       0,
       0,
       core::ScanFailure::ExecutableMissing,
       "no osascript"},
      {tmux::exited(1, "", "execution error: Terminal got an error (-1743)\nmore"),
       {{whole, core::SocketResultKind::Failed,
         "exit 1: execution error: Terminal got an error (-1743)", false}},
       0,
       1,
       std::nullopt,
       "osascript failed"},
      {exec::Bounded{"", "", {}, {}, exec::WaitFailed{}},
       {{whole, core::SocketResultKind::Failed, "osascript failed", false}},
       0,
       1,
       std::nullopt,
       "a failure that reads empty"},
  };
  const support::SystemClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The epoch 42 has no meaning of its own; it is checked below to show that it comes through
    // whichever branch was taken.
    const core::ScanResult result = interpret(c.run, 42, clock, no_terminal_process());
    EXPECT_EQ(result.outcomes, c.outcomes);
    // std::get throws if sessions holds its other kind of value, so this also checks that
    // interpret answers with session facts, even when there are none.
    const auto& facts = std::get<std::vector<core::SessionFact>>(result.sessions);
    EXPECT_EQ(facts.size(), c.facts);
    EXPECT_EQ(result.socket_count, c.count);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.epoch, 42u);
    EXPECT_EQ(result.transport, core::Transport::AppleTerminal);
  }
}

// Makes two calls on one fake runner that differ in the permission flag alone. The first must
// leave the call list empty, so the single entry found later belongs to the second.
TEST(TerminalScan, WithoutLeaveNothingRunsAndWithItTheProgramGoesWhole) {
  const support::SystemClock clock;
  tmux::FakeRunner runner;
  const core::ScanResult refused =
      scan_once(5, std::chrono::seconds(2), false, runner.runner(), clock, no_terminal_process());
  EXPECT_TRUE(runner.calls().empty());
  ASSERT_EQ(refused.outcomes.size(), 1u);
  EXPECT_EQ(refused.outcomes[0].socket.path, "apple-terminal");
  EXPECT_EQ(refused.outcomes[0].socket.label, "Terminal.app");
  EXPECT_EQ(refused.outcomes[0].result, core::SocketResultKind::PermissionDenied);
  // The refusal leaves the count at 0 although it carries one outcome, unlike a time-out, which
  // reports 1. It is not marked as a failure either.
  EXPECT_EQ(refused.socket_count, 0u);
  EXPECT_EQ(refused.failure, std::nullopt);

  (void)scan_once(5, std::chrono::seconds(2), true, runner.runner(), clock, no_terminal_process());
  // The second call's result is discarded above, because this half of the test is about what was
  // handed to the runner.
  ASSERT_EQ(runner.calls().size(), 1u);
  const auto call = runner.calls().at(0);
  EXPECT_EQ(call.program, "/usr/bin/osascript");
  EXPECT_EQ(call.args, (std::vector<std::string>{"-e", std::string(terminal_scan_program())}));
  // The request's budget must arrive unchanged as the time limit of the run.
  EXPECT_EQ(call.timeout, std::chrono::seconds(2));
  // The program travels as an argument, so nothing is written to standard input.
  EXPECT_EQ(call.input, std::nullopt);
}

// The scan program as Terminal.app must receive it, kept apart from the code so that an
// edit to the program (a changed separator, a dropped "try") shows here.
constexpr std::string_view kWholeScanProgram = R"APPLESCRIPT(on cleanField(value)
  set src to value as text
  set old to AppleScript's text item delimiters
  set AppleScript's text item delimiters to ASCII character 30
  set pieces to every text item of src
  set AppleScript's text item delimiters to " "
  set src to pieces as text
  set AppleScript's text item delimiters to ASCII character 31
  set pieces to every text item of src
  set AppleScript's text item delimiters to " "
  set src to pieces as text
  set AppleScript's text item delimiters to old
  return src
end cleanField
if not running of application id "com.apple.Terminal" then
  return ""
end if
tell application id "com.apple.Terminal"
  set RS to ASCII character 30
  set US to ASCII character 31
  set out to ""
  repeat with w in windows
    set wid to id of w as text
    set wname to my cleanField(name of w)
    set tabIndex to 0
    repeat with t in tabs of w
      set tabIndex to tabIndex + 1
      set ttyVal to ""
      try
        set ttyVal to tty of t as text
      end try
      set procText to ""
      try
        set oldDelims to AppleScript's text item delimiters
        set AppleScript's text item delimiters to ","
        set procText to (processes of t) as text
        set AppleScript's text item delimiters to oldDelims
      end try
      set cont to ""
      try
        set cont to contents of t as text
      end try
      set hist to ""
      try
        set hist to history of t as text
      end try
      set out to out & RS & wid & US & (tabIndex as text) & US & my cleanField(ttyVal) & US & my cleanField(procText) & US & my cleanField(cont) & US & my cleanField(hist) & US & wname
    end repeat
  end repeat
  return out
end tell
)APPLESCRIPT";

// The comparison catches an edit made in one copy. The checks after it are independent of the copy
// and would still catch some edits made to both, such as a lost final line break or a line added
// or dropped.
TEST(TerminalScan, TheProgramIsTheWholeScanText) {
  const std::string_view program = terminal_scan_program();
  EXPECT_EQ(program, kWholeScanProgram);
  EXPECT_TRUE(program.starts_with("on cleanField(value)\n  set src to value as text\n"));
  EXPECT_TRUE(program.ends_with("  return out\nend tell\n"));  // one final line break
  // The text ends with a line break, so this is also its number of lines.
  EXPECT_EQ(std::count(program.begin(), program.end(), '\n'), 51);
  EXPECT_NE(program.find("        set hist to history of t as text\n"), std::string_view::npos);
}

// The scan lane over a closed queue of these requests, the runner recording its calls.
struct TerminalScanLaneRun {
  testing::ScriptedCore core;
  tmux::FakeRunner runner;
  // Held by its concrete type so that a test can script the permission answer; run_adapter
  // receives it as a pointer to the const interface.
  std::shared_ptr<permissions::terminal_tcc::ScriptedTccBackend> backend =
      std::make_shared<permissions::terminal_tcc::ScriptedTccBackend>();
  std::string stderr_text;

  // Runs the lane on the calling thread and returns when it has ended, so no thread has to be
  // joined. Script the runner, the backend and the core before calling this.
  void run(std::vector<core::ScanRequest> requests) {
    // The requests are sent before anything takes them out, so a test should not pass more than
    // the 8 this queue is made for.
    auto queue = std::make_shared<support::BoundedQueue<core::ScanRequest>>(8);
    for (auto& request : requests) EXPECT_TRUE(queue->send(std::move(request)));
    // Closing before the lane starts is what lets run_adapter return: it works through the
    // requests already queued and then finds the end.
    queue->close();
    ::testing::internal::CaptureStderr();
    run_adapter(router::LaneReceiver<core::ScanRequest>(queue), core.handle(),
                std::make_shared<support::SystemClock>(), runner.runner(), backend,
                no_terminal_process());
    // Pairs with the capture begun just before run_adapter, so stderr_text holds what was written
    // while the lane ran.
    stderr_text = ::testing::internal::GetCapturedStderr();
  }
};

// The epoch is derived from the token, 1 giving 101, so that a test can tell which request a
// result answers. Another transport makes a request that this lane must refuse.
core::ScanRequest terminal_scan(std::uint64_t token, bool ticket,
                                core::Transport transport = core::Transport::AppleTerminal) {
  core::ScanRequest request;
  request.transport = transport;
  request.token = token;
  request.epoch = 100 + token;
  request.unit_budget = std::chrono::seconds(2);
  request.automation_ticket = ticket;
  return request;
}

// Three requests cover three paths: without a ticket the scan is denied, with a ticket and a grant
// the program runs, and one for another transport gets a line on stderr instead of a report. That
// makes one run and two reports.
TEST(TerminalScanLane, OnlyAFreshGrantRunsTheProgram) {
  using permissions::terminal_tcc::TccAnswer;
  using permissions::terminal_tcc::TccInspection;
  TerminalScanLaneRun lane;
  // A lone line break is what a run without tabs prints; interpret makes it a result with no
  // outcomes and count 1.
  lane.runner.on("/usr/bin/osascript", [](const auto&) { return tmux::exited(0, "\n"); });
  lane.backend->set_inspection(1, TccAnswer{TccInspection::from_apple_events(0), 0});
  lane.run({terminal_scan(1, false), terminal_scan(2, true),
            terminal_scan(3, false, core::Transport::Iterm2)});
  EXPECT_EQ(lane.stderr_text,
            "tarnwick: the Terminal.app adapter was handed a Iterm2 scan request and did not "
            "answer it\n");
  EXPECT_EQ(lane.runner.calls().size(), 1u);  // only the granted request
  // Reports may still be on their way to the core after the lane has ended, so wait for both
  // before looking at them. ASSERT stops the test here if they do not come, ahead of the indexing
  // below.
  ASSERT_TRUE(lane.core.wait_until([](const auto& seen) { return seen.scans.size() == 2; },
                                   std::chrono::seconds(10)));
  const auto seen = lane.core.seen();
  ASSERT_EQ(seen.scans.size(), 2u);
  // Reports come in request order, so index 0 is the request without a ticket and epoch 101
  // confirms it.
  EXPECT_EQ(seen.scans[0].result.outcomes.at(0).result, core::SocketResultKind::PermissionDenied);
  EXPECT_EQ(seen.scans[0].result.epoch, 101u);
  EXPECT_TRUE(seen.scans[1].result.outcomes.empty());
  EXPECT_EQ(seen.scans[1].result.socket_count, 1u);
}

// The exception leaves the runner inside the blocking job. It must not end the lane's thread: the
// loop writes its message as one line and reports a result without outcomes in place of the scan.
TEST(TerminalScanLane, AScanWhoseJobIsLostIsOneLineAndTheNeutralAnswer) {
  using permissions::terminal_tcc::TccAnswer;
  using permissions::terminal_tcc::TccInspection;
  TerminalScanLaneRun lane;
  lane.runner.on("/usr/bin/osascript",
                 [](const auto&) -> exec::Bounded { throw std::runtime_error("broken"); });
  // The grant is needed to get as far as the runner; without it scan_once would return before the
  // call that throws.
  lane.backend->set_inspection(1, TccAnswer{TccInspection::from_apple_events(0), 0});
  lane.run({terminal_scan(1, true)});
  EXPECT_EQ(lane.stderr_text, "tarnwick: a Terminal.app scan did not complete: broken\n");
  ASSERT_TRUE(lane.core.wait_until([](const auto& seen) { return seen.scans.size() == 1; },
                                   std::chrono::seconds(10)));
  const auto seen = lane.core.seen();
  const core::ScanResult& result = seen.scans.at(0).result;
  // The failure mark tells this answer apart from a scan that found no tabs, which has no mark and
  // count 1.
  EXPECT_EQ(result.failure, core::ScanFailure::AdapterUnresponsive);
  EXPECT_TRUE(result.outcomes.empty());
  EXPECT_EQ(result.socket_count, 0u);
  // Epoch and transport still come from the request, although scan_once returned nothing to take
  // them from.
  EXPECT_EQ(result.epoch, 101u);
  EXPECT_EQ(result.transport, core::Transport::AppleTerminal);
}

// Joins two rules. A ticket whose check finds Terminal.app not running is answered without
// osascript, and a report that the core does not take ends the lane because run_adapter passes
// EndLane.
TEST(TerminalScanLane, NotRunningAnswersAtOnceAndALostReportEndsTheLane) {
  using permissions::terminal_tcc::TccAnswer;
  using permissions::terminal_tcc::TccInspection;
  TerminalScanLaneRun lane;
  lane.backend->set_inspection(1, TccAnswer{TccInspection::from_apple_events(-600), 0});
  // Closed before the lane runs, so the first report already fails and the second request is left
  // unanswered.
  lane.core.close_queue();
  lane.run({terminal_scan(1, true), terminal_scan(2, false)});
  EXPECT_EQ(lane.stderr_text, "");  // no line, and the core is not asked whether it is gone
  EXPECT_TRUE(lane.runner.calls().empty());
}

}  // namespace
}  // namespace tarnwick::transports::apple_terminal
