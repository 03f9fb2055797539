// The iTerm2 act and probe lanes against the fake osascript, whose sessions are real
// tmux panes: what each act does to the pane and how every run reads as an outcome;
// how a probe reads the session's reply, its process and what runs in front of it,
// within the core's budget; and the automation gate in front of both.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "src/exec/run.hpp"
#include "src/permissions/scripted_tcc_backend.hpp"
#include "src/transports/iterm2/act_programs.hpp"
#include "src/transports/iterm2/injection_lanes.hpp"
#include "src/transports/iterm2/perform_act.hpp"
#include "src/transports/iterm2/probe_program.hpp"
#include "src/transports/lane/act_kind.hpp"
#include "support/test_folder.hpp"
#include "tests/terminal_fakes/fake_terminal_rig.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

using core::InjectionOutcome;
using core::ProbeReport;
using permissions::terminal_tcc::ScriptedTccBackend;
using permissions::terminal_tcc::TccAnswer;
using permissions::terminal_tcc::TccInspection;
using support::Json;
using testing::FakeTerminalRig;
using testing::ScriptedCore;
using namespace std::chrono_literals;

const std::string US = "\x1f";
constexpr std::size_t kIterm2Index = 0;

// Every run a lane asked for: the program, the arguments after "--" and the time-out
// it gave.
struct AskedRun {
  std::string program;
  std::vector<std::string> extra;
  std::chrono::nanoseconds timeout;
};

std::vector<std::string> after_separator(const std::vector<std::string>& args) {
  const auto separator = std::find(args.begin(), args.end(), "--");
  if (separator == args.end()) return {};
  return std::vector<std::string>(separator + 1, args.end());
}

// How the test runner treats the time-out a lane gives: a row that shows a time-out
// keeps it (its fake sleeps far past it); the others get all the time a machine whose
// every core is busy may need, so that only the row's own fault decides the outcome.
enum class Time { Generous, AsGiven };

core::SessionKey iterm2_key(const std::string& guid) {
  return core::SessionKey{core::Transport::Iterm2, "iterm2:w0t1:" + guid, 1};
}

// The pid of a process that has exited.
std::uint32_t exited_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<std::uint32_t>(child);
}

class Iterm2Injection : public ::testing::Test {
 protected:
  Iterm2Injection() : rig_(folder_.path() / "rig") {
    app_ = rig_.start_application("iTerm.app/Contents/MacOS/iTerm2");
    pane_ = rig_.new_pane({"cat"});
    other_ = rig_.new_pane({"cat"});
    tty_ = rig_.pane_tty(pane_);
  }

  // Sessions GUID-A (pane_) and GUID-B (other_, which iTerm2 never reads back as
  // current), both answering the probe with `probe` (GUID-A's reply shape by default).
  void scenario(Json fault = nullptr, std::optional<std::string> probe = std::nullopt) {
    const std::string reply = probe.value_or("GUID-A" + US + "" + US + tty_ + US + "" + US + "");
    Json sessions =
        Json::array({{{"guid", "GUID-A"}, {"tty", tty_}, {"pane", pane_}, {"probe", reply}},
                     {{"guid", "GUID-B"}, {"pane", other_}, {"current", false}, {"probe", reply}}});
    Json scenario = {
        {"programs", Json::array({testing::exported_program("paste", paste_program()),
                                  testing::exported_program("enter", enter_program()),
                                  testing::exported_program("focus", focus_program()),
                                  testing::exported_program("probe", probe_program())})},
        {"iterm2",
         {{"windows", Json::array({{{"tabs", Json::array({{{"sessions", sessions}}})}}})}}}};
    if (!fault.is_null()) scenario["fault"] = std::move(fault);
    std::filesystem::remove(rig_.osascript() + ".log");
    std::filesystem::remove(rig_.osascript() + ".front");
    rig_.write_scenario(std::move(scenario));
  }

  LaneEquipment equipment(Time time) {
    LaneEquipment with = system_lane_equipment(std::make_shared<support::SystemClock>());
    with.osascript = rig_.osascript();
    with.runner = [this, time](const std::string& program, const std::vector<std::string>& args,
                               std::optional<std::string_view> input,
                               std::chrono::nanoseconds timeout) {
      asked_.push_back(AskedRun{program, after_separator(args), timeout});
      return exec::run(program, args, input, time == Time::AsGiven ? timeout : 20s);
    };
    return with;
  }

  std::shared_ptr<ScriptedTccBackend> granted_backend() {
    auto backend = std::make_shared<ScriptedTccBackend>();
    backend->set_inspection(kIterm2Index, TccAnswer{TccInspection::from_apple_events(0), 0});
    return backend;
  }

  // How often the pane shows `text` once it shows it `times` times, or after twenty
  // seconds.
  int pane_counting(const std::string& text, int times) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (true) {
      const std::string shown = rig_.capture(pane_);
      int found = 0;
      for (auto at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) {
        ++found;
      }
      if (found >= times || std::chrono::steady_clock::now() >= deadline) return found;
      std::this_thread::sleep_for(20ms);
    }
  }

  support::TestFolder folder_;
  FakeTerminalRig rig_;
  std::optional<pid_t> app_;
  std::string pane_, other_, tty_;
  std::vector<AskedRun> asked_;
};

template <typename T>
router::LaneReceiver<T> closed_queue_of(T request) {
  auto queue = std::make_shared<support::BoundedQueue<T>>(8);
  EXPECT_TRUE(queue->send(std::move(request)));
  queue->close();
  return router::LaneReceiver<T>(queue);
}

struct ActCase {
  const char* why;
  core::ActWork work;
  core::SessionKey target;
  bool granted;  // the core holds a granted automation ticket
  Json fault;
  Time time;
  bool unexplained;      // the run ends in a failure that gives no reason, without running
  std::size_t variant;   // 0 Performed, 1 Unconfirmed, 3 Failed
  std::string evidence;  // a pattern for the whole evidence text
  std::vector<std::string> extra;  // what the program got after "--"; none: no run
  std::chrono::milliseconds timeout;
};

const std::string kPayload = "line one\nline two";

// The fake's name for the program an act runs.
std::string program_name(const core::ActWork& work) {
  if (std::holds_alternative<core::PasteWork>(work)) return "paste";
  if (std::holds_alternative<core::EnterWork>(work)) return "enter";
  return "focus";
}

TEST_F(Iterm2Injection, EveryActReadsItsRunAsTheOutcomeTableSays) {
  ASSERT_TRUE(app_);
  const core::PasteWork paste{kPayload};
  const core::EnterWork enter;
  const core::FocusWork focus;
  const std::string not_found = "exit 1: execution error: session not found \\(-2700\\)";
  const Json failing = {{"exit", 1}, {"message", "execution error: iTerm got an error (-1728)"}};
  const std::string failed = "exit 1: execution error: iTerm got an error \\(-1728\\)";
  const ActCase cases[] = {
      // The payload is one argument, line feeds kept, before the GUID.
      {"paste",
       paste,
       iterm2_key("GUID-A"),
       true,
       nullptr,
       Time::Generous,
       false,
       0,
       "",
       {kPayload, "GUID-A"},
       kPasteTimeout},
      {"paste timed out",
       paste,
       iterm2_key("GUID-A"),
       true,
       {{"sleep_seconds", 3}},
       Time::AsGiven,
       false,
       1,
       "write text timed out after (\\d+)ms",
       {kPayload, "GUID-A"},
       kPasteTimeout},
      {"paste failed",
       paste,
       iterm2_key("GUID-A"),
       true,
       failing,
       Time::Generous,
       false,
       3,
       failed,
       {kPayload, "GUID-A"},
       kPasteTimeout},
      {"paste failed without a reason",
       paste,
       iterm2_key("GUID-A"),
       true,
       nullptr,
       Time::Generous,
       true,
       3,
       "write text newline no failed",
       {kPayload, "GUID-A"},
       kPasteTimeout},
      {"paste into a session iTerm2 no longer has",
       paste,
       iterm2_key("GUID-GONE"),
       true,
       nullptr,
       Time::Generous,
       false,
       3,
       not_found,
       {kPayload, "GUID-GONE"},
       kPasteTimeout},
      {"paste not authorised",
       paste,
       iterm2_key("GUID-A"),
       false,
       nullptr,
       Time::Generous,
       false,
       3,
       "iTerm2 Automation was not granted; no Apple event was sent",
       {},
       {}},
      {"paste to a key with an empty GUID",
       paste,
       core::SessionKey{core::Transport::Iterm2, "iterm2:w0t1:", 1},
       true,
       nullptr,
       Time::Generous,
       {},
       3,
       "the target is not an iTerm2 session GUID",
       {},
       {}},
      {"Enter",
       enter,
       iterm2_key("GUID-A"),
       true,
       nullptr,
       Time::Generous,
       false,
       0,
       "",
       {"GUID-A"},
       kEnterTimeout},
      {"Enter timed out",
       enter,
       iterm2_key("GUID-A"),
       true,
       {{"sleep_seconds", 3}},
       Time::AsGiven,
       false,
       1,
       "send_enter timed out; whether Return reached the session is unknown",
       {"GUID-A"},
       kEnterTimeout},
      {"Enter failed",
       enter,
       iterm2_key("GUID-A"),
       true,
       failing,
       Time::Generous,
       false,
       3,
       failed,
       {"GUID-A"},
       kEnterTimeout},
      {"Enter failed without a reason",
       enter,
       iterm2_key("GUID-A"),
       true,
       nullptr,
       Time::Generous,
       true,
       3,
       "write text newline yes failed",
       {"GUID-A"},
       kEnterTimeout},
      {"Enter not authorised",
       enter,
       iterm2_key("GUID-A"),
       false,
       nullptr,
       Time::Generous,
       false,
       3,
       "iTerm2 Automation was not granted; no Apple event was sent",
       {},
       {}},
      {"focus",
       focus,
       iterm2_key("GUID-A"),
       true,
       nullptr,
       Time::Generous,
       false,
       0,
       "",
       {"GUID-A"},
       kFocusTimeout},
      {"focus never read back as current",
       focus,
       iterm2_key("GUID-B"),
       true,
       nullptr,
       Time::Generous,
       false,
       1,
       "iTerm2 did not read back the session as current in its front window",
       {"GUID-B"},
       kFocusTimeout},
      {"focus timed out",
       focus,
       iterm2_key("GUID-A"),
       true,
       {{"sleep_seconds", 4}},
       Time::AsGiven,
       false,
       1,
       "focus timed out; whether the window was selected is unknown",
       {"GUID-A"},
       kFocusTimeout},
      {"focus failed",
       focus,
       iterm2_key("GUID-A"),
       true,
       failing,
       Time::Generous,
       false,
       3,
       failed,
       {"GUID-A"},
       kFocusTimeout},
      {"focus failed without a reason",
       focus,
       iterm2_key("GUID-A"),
       true,
       nullptr,
       Time::Generous,
       true,
       3,
       "window/tab select failed",
       {"GUID-A"},
       kFocusTimeout},
      {"focus on a session iTerm2 no longer has",
       focus,
       iterm2_key("GUID-GONE"),
       true,
       nullptr,
       Time::Generous,
       false,
       3,
       not_found,
       {"GUID-GONE"},
       kFocusTimeout},
      {"focus not authorised",
       focus,
       iterm2_key("GUID-A"),
       false,
       nullptr,
       Time::Generous,
       false,
       3,
       "iTerm2 Automation was not granted; no Apple event was sent",
       {},
       {}},
      // Another terminal's key never reaches iTerm2, whatever its id says.
      {"focus on a Terminal.app key",
       focus,
       core::SessionKey{core::Transport::AppleTerminal, "iterm2:w0t1:GUID-A", 1},
       true,
       nullptr,
       Time::Generous,
       false,
       3,
       "the target is not an iTerm2 session GUID",
       {},
       {}},
  };
  std::uint64_t token = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scenario(c.fault);
    asked_.clear();
    ScriptedCore core;
    core.script([&](auto& s) { s.granted_redemptions.push_back(c.granted); });
    auto backend = granted_backend();
    LaneEquipment with = equipment(c.time);
    if (c.unexplained) {
      with.runner = [this](const std::string& program, const std::vector<std::string>& args,
                           std::optional<std::string_view>, std::chrono::nanoseconds timeout) {
        asked_.push_back(AskedRun{program, after_separator(args), timeout});
        exec::Bounded run;
        run.outcome = exec::WaitFailed{};
        return run;
      };
    }
    const core::TransportActKind kind = lane::act_kind_of(c.work);
    ::testing::internal::CaptureStderr();
    run_act_adapter(
        closed_queue_of(core::ActRequest{std::nullopt, c.work, c.target, ++token, kind}),
        core.handle(), with, backend);
    const std::string lines = ::testing::internal::GetCapturedStderr();

    const auto seen = core.seen();
    ASSERT_EQ(seen.acts.size(), 1u);
    const InjectionOutcome& outcome = seen.acts[0].outcome;
    EXPECT_EQ(outcome.value.index(), c.variant);
    std::string evidence;
    if (const auto* o = std::get_if<InjectionOutcome::Unconfirmed>(&outcome.value))
      evidence = o->evidence;
    if (const auto* o = std::get_if<InjectionOutcome::Failed>(&outcome.value))
      evidence = o->evidence;
    std::smatch match;
    EXPECT_TRUE(std::regex_match(evidence, match, std::regex(c.evidence))) << evidence;
    if (c.variant == 0) {
      EXPECT_EQ(lines, "");
    } else {
      EXPECT_NE(lines.find("did not perform its"), std::string::npos) << lines;
    }

    // The program ran once with its arguments and its own time-out, or not at all.
    const auto calls = rig_.calls();
    if (c.extra.empty()) {
      EXPECT_TRUE(asked_.empty());
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(asked_.size(), 1u);
      EXPECT_EQ(asked_[0].program, rig_.osascript());
      EXPECT_EQ(asked_[0].extra, c.extra);
      EXPECT_EQ(asked_[0].timeout, c.timeout);
      // A run cut short by its time-out may end before the fake has read its
      // arguments, which on a busy machine can take longer than the 180 ms of an
      // Enter; a run allowed to finish has always been seen by the fake.
      if (c.unexplained) {
        EXPECT_TRUE(calls.empty());
      } else if (c.time == Time::Generous) {
        ASSERT_EQ(calls.size(), 1u);
      } else {
        ASSERT_LE(calls.size(), 1u);
      }
      for (const Json& call : calls) {
        EXPECT_EQ(call["program"], Json(program_name(c.work)));
        EXPECT_EQ(call["extra"], Json(c.extra));
      }
    }
    // The paste's time-out text gives the milliseconds the run took.
    if (match.size() == 2) {
      EXPECT_GE(std::stoll(match[1]), kPasteTimeout.count());
    }
    // A focus is the user's own Apple event: the core's ticket decides without a
    // prompt-free check; a paste or an Enter the core granted is checked again.
    const bool checked = c.granted && !std::holds_alternative<core::FocusWork>(c.work);
    EXPECT_EQ(backend->calls().size(), checked ? 1u : 0u);
  }
}

TEST_F(Iterm2Injection, ActsReachThePane) {
  ASSERT_TRUE(app_);
  scenario();
  auto act = [&](core::ActWork work, std::uint64_t token) {
    ScriptedCore core;
    core.script([](auto& s) { s.granted_redemptions.push_back(true); });
    const core::TransportActKind kind = lane::act_kind_of(work);
    run_act_adapter(closed_queue_of(core::ActRequest{std::nullopt, std::move(work),
                                                     iterm2_key("GUID-A"), token, kind}),
                    core.handle(), equipment(Time::Generous), granted_backend());
    const auto seen = core.seen();
    return seen.acts.empty() ? InjectionOutcome{} : seen.acts[0].outcome;
  };
  const InjectionOutcome performed{InjectionOutcome::Performed{}};

  // Typed as it is: the first line feed reaches cat, which prints the first line back,
  // and no line feed is added after the second.
  EXPECT_EQ(act(core::PasteWork{kPayload}, 1), performed);
  EXPECT_EQ(pane_counting("line one", 2), 2);
  EXPECT_EQ(pane_counting("line two", 1), 1);

  // Return sends the second line to cat, which prints it back.
  EXPECT_EQ(act(core::EnterWork{}, 2), performed);
  EXPECT_EQ(pane_counting("line two", 2), 2);

  EXPECT_EQ(act(core::FocusWork{}, 3), performed);
  EXPECT_EQ(rig_.front(), "GUID-A");
}

struct ProbeCase {
  const char* why;
  core::SessionKey target;
  bool granted;
  std::optional<std::string> reply;  // the session's reply; none: the real program's shape
  Json fault;
  Time time;
  std::chrono::milliseconds budget;
  std::string expected_command;
  std::string pane;  // "observed", "failed", "dead" or "not read"
  core::ForegroundReading foreground;
  std::string lines;                  // everything the lane wrote
  std::vector<std::string> programs;  // the programs run through the runner, in order
};

TEST_F(Iterm2Injection, AProbeReadsTheSessionWithinItsBudget) {
  ASSERT_TRUE(app_);
  const std::string osascript = rig_.osascript();
  const std::string gone = std::to_string(exited_pid());
  const std::string read_failed = "tarnwick: an iTerm2 probe could not read the session: ";
  using core::ForegroundReading;
  const ProbeCase cases[] = {
      // The pid comes from the tty's foreground process, and the tty's processes tell
      // what runs there; the probe program is the only program run.
      {"a living session",
       iterm2_key("GUID-A"),
       true,
       {},
       nullptr,
       Time::Generous,
       20s,
       "cat",
       "observed",
       ForegroundReading::Matches,
       "",
       {osascript}},
      {"another program in front",
       iterm2_key("GUID-A"),
       true,
       {},
       nullptr,
       Time::Generous,
       20s,
       "claude",
       "observed",
       ForegroundReading::OtherProgram,
       "",
       {osascript}},
      {"not authorised",
       iterm2_key("GUID-A"),
       false,
       {},
       nullptr,
       Time::Generous,
       20s,
       "cat",
       "not read",
       ForegroundReading::Unknown,
       "tarnwick: port-request-{} iTerm2 probe was not authorized; iTerm2 Automation is not "
       "granted, so no Apple event was sent\n",
       {}},
      {"a key without a GUID",
       core::SessionKey{core::Transport::Iterm2, "iterm2:A", 1},
       true,
       {},
       nullptr,
       Time::Generous,
       20s,
       "cat",
       "not read",
       ForegroundReading::Unknown,
       "",
       {}},
      {"a reply of four fields",
       iterm2_key("GUID-A"),
       true,
       "GUID-A" + US + "" + US + "/dev/pts/0" + US + "",
       nullptr,
       Time::Generous,
       20s,
       "cat",
       "not read",
       ForegroundReading::Unknown,
       read_failed + "the probe reply did not name the session (4 fields)\n",
       {osascript}},
      {"a reply naming another session",
       iterm2_key("GUID-A"),
       true,
       "GUID-Z" + US + "" + US + "/dev/pts/0" + US + "" + US + "",
       nullptr,
       Time::Generous,
       20s,
       "cat",
       "not read",
       ForegroundReading::Unknown,
       read_failed + "the probe reply did not name the session (5 fields)\n",
       {osascript}},
      {"a session iTerm2 no longer has",
       iterm2_key("GUID-GONE"),
       true,
       {},
       nullptr,
       Time::Generous,
       20s,
       "cat",
       "not read",
       ForegroundReading::Unknown,
       read_failed +
           "the probe script failed (exit 1: execution error: session not found (-2700))\n",
       {osascript}},
      {"iTerm2 not answering in time",
       iterm2_key("GUID-A"),
       true,
       {},
       {{"sleep_seconds", 3}},
       Time::AsGiven,
       140ms,
       "cat",
       "not read",
       ForegroundReading::Unknown,
       read_failed + "the probe script timed out\n",
       {osascript}},
      {"a warning on standard error",
       iterm2_key("GUID-A"),
       true,
       {},
       {{"exit", 0}, {"message", "\nosascript: slow\nmore"}},
       Time::Generous,
       20s,
       "cat",
       "not read",
       ForegroundReading::Unknown,
       read_failed + "the probe script wrote to stderr (osascript: slow)\n",
       {osascript}},
      // The pid names a process that has exited: the session is dead (the core says the
      // program in it has exited), and the tty's processes still tell what it runs.
      {"a pid whose process has exited",
       iterm2_key("GUID-A"),
       true,
       "GUID-A" + US + "" + US + "{tty}" + US + "" + US + gone,
       nullptr,
       Time::Generous,
       20s,
       "cat",
       "dead",
       ForegroundReading::Matches,
       "",
       {osascript}},
      // The slow fake gets all it needs, so nothing of the budget is left for the ps check.
      {"a budget spent by the probe program",
       iterm2_key("GUID-A"),
       true,
       {},
       {{"sleep_seconds", 0.3}},
       Time::Generous,
       140ms,
       "cat",
       "not read",
       ForegroundReading::Unknown,
       "tarnwick: an iTerm2 probe timed out before its ps check (0 ms left of 140 ms)\n",
       {osascript}},
      {"a reply with neither tty nor pid",
       iterm2_key("GUID-A"),
       true,
       "GUID-A" + US + "" + US + "" + US + "zsh" + US + " ",
       nullptr,
       Time::Generous,
       20s,
       "cat",
       "not read",
       ForegroundReading::Unknown,
       "tarnwick: an iTerm2 probe found the session but could not read its process (tty empty: "
       "true, pid unresolved: true)\n",
       {osascript}},
  };
  std::uint64_t token = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::optional<std::string> reply = c.reply;
    if (reply) {
      const auto at = reply->find("{tty}");
      if (at != std::string::npos) reply->replace(at, 5, tty_);
    }
    scenario(c.fault, reply);
    asked_.clear();
    ScriptedCore core;
    core.script([&](auto& s) { s.granted_redemptions.push_back(c.granted); });
    core::ProbeRequest request;
    request.probe = ++token;
    request.target = c.target;
    request.expected_command = c.expected_command;
    request.budget = c.budget;
    ::testing::internal::CaptureStderr();
    run_probe_adapter(closed_queue_of(request), core.handle(), equipment(c.time),
                      granted_backend());
    const std::string lines = ::testing::internal::GetCapturedStderr();

    std::string expected_lines = c.lines;
    if (const auto at = expected_lines.find("{}"); at != std::string::npos) {
      expected_lines.replace(at, 2, std::to_string(token));
    }
    EXPECT_EQ(lines, expected_lines);
    std::vector<std::string> programs;
    for (const auto& run : asked_) programs.push_back(run.program);
    EXPECT_EQ(programs, c.programs);
    // The probe program gets the whole budget.
    if (!asked_.empty()) {
      EXPECT_EQ(asked_[0].timeout, std::chrono::nanoseconds(c.budget));
    }

    const auto seen = core.seen();
    ASSERT_EQ(seen.probes.size(), 1u);
    const ProbeReport& report = seen.probes[0];
    EXPECT_EQ(report.probe, token);
    EXPECT_EQ(report.foreground, c.foreground);
    if (c.pane == "observed") {
      const auto* observation = std::get_if<core::PaneObservation>(&report.pane);
      ASSERT_NE(observation, nullptr);
      EXPECT_EQ(observation->pane_id, "GUID-A");
      EXPECT_EQ(observation->current_command, "cat");  // from the terminal's processes
      EXPECT_EQ(observation->tty, tty_);
      EXPECT_EQ(observation->pane_pid, rig_.pane_pid(pane_));
      EXPECT_EQ(observation->session_attached, 1u);
      EXPECT_FALSE(observation->bracketed_paste);
      EXPECT_FALSE(observation->input_off);
    } else if (c.pane == "failed") {
      EXPECT_TRUE(std::holds_alternative<ProbeReport::ReadingFailed>(report.pane));
    } else if (c.pane == "dead") {
      EXPECT_TRUE(std::holds_alternative<ProbeReport::PaneDead>(report.pane));
    } else {
      EXPECT_TRUE(std::holds_alternative<ProbeReport::NotRead>(report.pane));
    }
  }
}

// The reply names the pane's process, so the tty's processes are read once only, for
// what runs in front; and only while the budget lasts.
TEST_F(Iterm2Injection, ATerminalWhoseProcessesCannotBeReadLeavesTheForegroundUnread) {
  ASSERT_TRUE(app_);
  const std::string pid = std::to_string(rig_.pane_pid(pane_));
  struct Case {
    const char* why;
    std::chrono::milliseconds budget;
    std::string lines;   // a pattern for everything the lane wrote
    int terminal_reads;  // how often the tty's processes were read
  };
  const Case cases[] = {
      // The probe program spends the whole budget: nothing is read after it, and the
      // line tells how much was left.
      {"the budget is spent by the probe program", 1ms,
       "tarnwick: an iTerm2 probe timed out before its ps check \\(0 ms left of 1 ms\\)\n", 0},
      // A terminal that is not there gives no foreground; the session's command stays
      // what iTerm2 said.
      {"the terminal's processes are not there", 20000ms, "", 1},
  };
  std::uint64_t token = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scenario(nullptr, "GUID-A" + US + "" + US + tty_ + US + "zsh" + US + pid);
    ScriptedCore core;
    core.script([](auto& s) { s.granted_redemptions.push_back(true); });
    LaneEquipment with = equipment(Time::Generous);
    int terminal_reads = 0;
    with.terminal_lines = [&](std::string_view) -> std::optional<std::string> {
      ++terminal_reads;
      return std::nullopt;
    };
    core::ProbeRequest request;
    request.probe = ++token;
    request.target = iterm2_key("GUID-A");
    request.expected_command = "claude";
    request.budget = c.budget;
    ::testing::internal::CaptureStderr();
    run_probe_adapter(closed_queue_of(request), core.handle(), with, granted_backend());
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(lines, std::regex(c.lines))) << lines;
    EXPECT_EQ(terminal_reads, c.terminal_reads);

    const auto seen = core.seen();
    ASSERT_EQ(seen.probes.size(), 1u);
    const ProbeReport& report = seen.probes[0];
    EXPECT_EQ(report.foreground, core::ForegroundReading::Unknown);
    if (c.terminal_reads == 1) {
      const auto* observation = std::get_if<core::PaneObservation>(&report.pane);
      ASSERT_NE(observation, nullptr);
      EXPECT_EQ(observation->current_command, "zsh");
      EXPECT_EQ(observation->pane_pid, rig_.pane_pid(pane_));
    } else {
      EXPECT_TRUE(std::holds_alternative<ProbeReport::NotRead>(report.pane));
    }
  }
}

}  // namespace
}  // namespace tarnwick::transports::iterm2
