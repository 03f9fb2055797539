// The iTerm2 scan lane against the fake osascript, whose sessions are real tmux panes
// under a fake iTerm2 process: the facts carry the panes' real ttys, pids, working
// directories and foreground commands, the fake iTerm2's instance, and agent
// observation's verdicts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/linux_process_info.hpp"
#include "src/permissions/scripted_tcc_backend.hpp"
#include "src/transports/iterm2/scan_lane.hpp"
#include "src/transports/iterm2/scan_program.hpp"
#include "support/test_folder.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"
#include "tests/fake_agent/fake_agent_home.hpp"
#include "tests/terminal_fakes/fake_terminal_rig.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

using core::AgentFact;
using core::SocketOutcome;
using core::SocketResultKind;
using permissions::terminal_tcc::ScriptedTccBackend;
using permissions::terminal_tcc::TccAnswer;
using permissions::terminal_tcc::TccInspection;
using support::Json;
using testing::FakeTerminalRig;
using testing::ScriptedCore;
using namespace std::chrono_literals;

// In the output text built here, RS opens each record and US stands between fields. A name that
// holds either byte would therefore break the framing, which is why the first test puts both into
// a window name.
const std::string RS = "\x1e", US = "\x1f";

// Each test describes a scenario to the rig, calls scan() and compares the reported result with
// what the rig says of its panes. The scan runs on the test's own thread, while the scripted core
// takes the report on another.
class Iterm2Scan : public ::testing::Test {
 protected:
  Iterm2Scan() : rig_(folder_.path() / "rig"), home_(folder_.path() / "agents") {}

  // One scan request through the lane; the result it reported.
  core::ScanResult scan(bool automation = true, std::chrono::nanoseconds budget = 20s,
                        std::int32_t backend_status = 0,
                        std::optional<std::string> osascript = std::nullopt) {
    ScriptedCore core;
    auto backend = std::make_shared<ScriptedTccBackend>();
    // The status stands in for the system's answer about automation: 0 lets the scan go on, -1743
    // ends in a denied outcome, and -600 is the case of iTerm2 not running. The last test passes
    // each of them.
    backend->set_inspection(
        0, TccAnswer{TccInspection::from_apple_events(backend_status), backend_status});
    LaneEquipment with = system_lane_equipment(std::make_shared<support::SystemClock>());
    with.osascript = osascript.value_or(rig_.osascript());

    core::ScanRequest request;
    request.transport = core::Transport::Iterm2;
    request.token = 1;
    request.epoch = 5;
    request.unit_budget = budget;
    request.automation_ticket = automation;
    auto queue = std::make_shared<support::BoundedQueue<core::ScanRequest>>(8);
    // The one request is queued and the queue closed before the adapter starts. The adapter runs
    // on this thread, so an open queue would leave it waiting for a second request and this call
    // would not return. It relies on a closed queue still handing over what it holds.
    EXPECT_TRUE(queue->send(request));
    queue->close();
    run_adapter(router::LaneReceiver<core::ScanRequest>(queue), core.handle(), std::move(with),
                backend, agents::AgentObserver::from_config(home_.observer_config()));
    // The report crosses the core's queue to another thread, so it may not be recorded yet when
    // run_adapter returns. The 60 s limit lies well above the 20 s default budget.
    EXPECT_TRUE(core.wait_until([](const auto& seen) { return !seen.scans.empty(); }, 60s));
    auto scans = core.seen().scans;
    // EXPECT_TRUE does not end the function, so after a missed wait the list can be empty. The
    // default result then lets the caller's checks fail instead of indexing past the end.
    if (scans.empty()) return {};
    return scans[0].result;
  }

  // A scenario that answers the scan program with these iTerm2 windows.
  void scenario(Json iterm2, Json fault = nullptr) {
    Json scenario = {
        {"programs", Json::array({testing::exported_program("iterm2-scan", scan_program())})},
        {"iterm2", std::move(iterm2)}};
    // The key is left out entirely when there is no fault, so a null never reaches the scenario.
    if (!fault.is_null()) scenario["fault"] = std::move(fault);
    rig_.write_scenario(std::move(scenario));
  }

  std::string folder(const std::string& name) {
    auto path = folder_.path() / name;
    std::filesystem::create_directories(path);
    return path.string();
  }

  // std::get throws if the result holds another alternative, so a test that calls this also checks
  // that a session list was reported, even an empty one.
  static std::vector<core::SessionFact> facts_of(const core::ScanResult& result) {
    return std::get<std::vector<core::SessionFact>>(result.sessions);
  }

  // The folder is declared first because the rig and the agent home are built from paths inside
  // it. Members are destroyed in reverse order, so both are gone before the folder is.
  support::TestFolder folder_;
  FakeTerminalRig rig_;
  testing::FakeAgentHome home_;
};

TEST_F(Iterm2Scan, FactsCarryWhatThePanesReallyRun) {
  auto app = rig_.start_application("iTerm.app/Contents/MacOS/iTerm2");
  ASSERT_TRUE(app);
  const std::string shell_dir = folder("work/shell");
  const std::string agent_dir = folder("work/agent");
  const std::string plain = rig_.new_pane({"cat"}, shell_dir);
  const std::string claude_program = tarnwick::testing::install_fake_agent(
      folder_.path() / "bin", "claude", {.stdout = "> ", .echo = true});
  // The split gives the agent its own tty and process, yet the scenario lists it in the same tab
  // as the plain pane. That makes two sessions under one tab label, w0t1.
  const std::string agent = rig_.split_pane(plain, {claude_program}, agent_dir);
  const std::string other = rig_.new_pane({"cat"}, shell_dir);
  // The scan looks at the processes once, so the agent has to be up first; otherwise its command
  // and agent kind could be missing from the facts.
  ASSERT_TRUE(tarnwick::testing::wait_for_fake_agent(claude_program, 20s));

  // One window with two tabs: windows count from 0 and tabs from 1, giving the labels w0t1 and
  // w0t2. The third session has no name.
  scenario({{"version", "3.5.0"},
            {"windows",
             Json::array({{{"name", "dev" + RS + "box" + US + "one"},
                           {"tabs", Json::array({
                                        {{"sessions", Json::array({{{"guid", "GUID-PLAIN"},
                                                                    {"name", "shell"},
                                                                    {"tty", rig_.pane_tty(plain)},
                                                                    {"pane", plain}},
                                                                   {{"guid", "GUID-AGENT"},
                                                                    {"name", "claude"},
                                                                    {"tty", rig_.pane_tty(agent)},
                                                                    {"pane", agent}}})}},
                                        {{"sessions", Json::array({{{"guid", "GUID-OTHER"},
                                                                    {"tty", rig_.pane_tty(other)},
                                                                    {"pane", other}}})}},
                                    })}}})}});

  core::ScanResult result = scan();
  platform::LinuxProcessInfo processes;
  const std::uint32_t app_pid = static_cast<std::uint32_t>(*app);
  const std::uint32_t one[] = {app_pid};
  // The process table must be refreshed for this pid before it is asked for the start time. Pid
  // and start time together make the instance, so a later process that reuses the pid does not
  // compare equal.
  processes.refresh(one);
  const core::ServerInstanceId instance{
      app_pid, static_cast<std::uint64_t>(processes.process(app_pid)->start_time)};

  EXPECT_EQ(result.failure, std::nullopt);
  EXPECT_EQ(result.socket_count, 1u);
  const auto listed = [](const std::string& label) {
    return SocketOutcome{core::SocketRef::with_container_label("iterm2://" + label, label),
                         SocketResultKind::Listed, "", false};
  };
  // The split panes share the tab's one outcome.
  EXPECT_EQ(result.outcomes, (std::vector<SocketOutcome>{listed("w0t1"), listed("w0t2")}));
  auto facts = facts_of(result);
  // This has to be an ASSERT: the loop below uses the same index for the three expected rows, and
  // a fourth fact would read past them.
  ASSERT_EQ(facts.size(), 3u);

  // The rows follow the order of the sessions in the scenario, as facts are matched by position.
  // The panes running cat expect an empty AgentFact, so a shell pane taken for an agent fails
  // here.
  struct Expected {
    std::string guid, pane, cwd, command, label;
    AgentFact agent;
  } expected[] = {
      {"GUID-PLAIN", plain, shell_dir, "cat", "w0t1", AgentFact{}},
      {"GUID-AGENT", agent, agent_dir, "claude", "w0t1",
       AgentFact{false, core::AgentKind::ClaudeCode, core::AgentStatus::Unknown, 4}},
      {"GUID-OTHER", other, shell_dir, "cat", "w0t2", AgentFact{}},
  };
  for (std::size_t i = 0; i < facts.size(); ++i) {
    SCOPED_TRACE(expected[i].guid);
    const auto& fact = facts[i];
    EXPECT_EQ(fact.id, expected[i].guid);
    EXPECT_EQ(fact.tty, rig_.pane_tty(expected[i].pane));
    EXPECT_EQ(fact.pid, rig_.pane_pid(expected[i].pane));
    EXPECT_EQ(fact.cwd, expected[i].cwd);
    EXPECT_EQ(fact.current_command, expected[i].command);
    EXPECT_EQ(fact.socket.label, expected[i].label);
    EXPECT_EQ(fact.window_name, "dev box one");  // RS and US became blanks
    EXPECT_EQ(fact.tmux_session, "w0");
    EXPECT_EQ(fact.server_version, "3.5.0");
    EXPECT_EQ(fact.instance, instance);
    EXPECT_EQ(fact.agent, expected[i].agent);
    EXPECT_FALSE(fact.pane_dead);
  }
  // One run of the scan program, split into its lines.
  auto calls = rig_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["program"], "iterm2-scan");
  // Nothing was passed beyond the text of the program itself.
  EXPECT_EQ(calls[0]["extra"], Json::array());
}

TEST_F(Iterm2Scan, RecordsTheProgramCannotPrintStillRead) {
  auto app = rig_.start_application("iTerm.app/Contents/MacOS/iTerm2");
  ASSERT_TRUE(app);
  const std::string first = rig_.new_pane({"cat"});
  const std::string second = rig_.new_pane({"cat"});
  const std::string first_tty = rig_.pane_tty(first);
  const std::string second_tty = rig_.pane_tty(second);
  // Builds a good record of 13 fields, counting "ok" as the first and the three empty ones at the
  // end; the version makes a fourteenth. Its surrounding blanks are there to be trimmed, so " 3.6
  // " is expected as "3.6".
  auto ok = [&](std::string guid, std::string tty, std::string pid, bool version) {
    std::string record = RS + "ok" + US + guid + US + tty + US + "s" + US + "0" + US + "1" + US +
                         "w" + US + "/given" + US + "given" + US + pid + US + "" + US + "" + US +
                         "";
    return version ? record + US + " 3.6 " : record;
  };
  // Here the scenario gives the output text itself instead of windows. Counted from 0, the six
  // records are GUID-1, GUID-2, the error, the short one, GUID-5 and GUID-6, which is where the
  // labels err-2 and truncated-3 below come from.
  scenario({{"output", ok("GUID-1", first_tty, "+42", true) +       // 14 fields
                           ok("GUID-2", first_tty, "-42", false) +  // 13 fields
                           RS + "err" + US + "" + US + "0" + US + "1" + US + "no session" + RS +
                           "ok" + US + "G" + US + "t" + US + "s" + US + "0" + US + "1" + US + "w" +
                           US + "" + US + "" + US + "" + US + "" + US + "" +  // 12 fields
                           ok("GUID-5", second_tty, "4x2", true) +
                           ok("GUID-6", second_tty, "+", true)}});

  core::ScanResult result = scan();
  auto facts = facts_of(result);
  // Six records less the error and the short one leave four facts; a bad record does not stop
  // those after it from being read.
  ASSERT_EQ(facts.size(), 4u);
  // GUID-1 and GUID-2 name the same tty, so 42 against the pane's own pid shows that a readable
  // pid wins over the tty lookup, and that "-42" is dropped rather than read as 42.
  struct Row {
    const char* why;
    std::string guid;
    std::optional<std::uint32_t> pid;
    std::string version;
  } rows[] = {
      {"a pid with a plus reads", "GUID-1", 42, "3.6"},
      {"a negative pid falls back to the tty's foreground process", "GUID-2", rig_.pane_pid(first),
       ""},
      {"a pid with a letter falls back too", "GUID-5", rig_.pane_pid(second), "3.6"},
      {"a lone plus falls back too", "GUID-6", rig_.pane_pid(second), "3.6"},
  };
  for (std::size_t i = 0; i < facts.size(); ++i) {
    SCOPED_TRACE(rows[i].why);
    EXPECT_EQ(facts[i].id, rows[i].guid);
    EXPECT_EQ(facts[i].pid, rows[i].pid);
    EXPECT_EQ(facts[i].server_version, rows[i].version);
    EXPECT_EQ(facts[i].cwd, "/given");  // given, so not read
    EXPECT_EQ(facts[i].current_command, "given");
    // No pane leads up to an iTerm2 here for pid 42, so the smallest iTerm2 pid serves;
    // the others walk up to the same fake.
    ASSERT_TRUE(facts[i].instance);
    EXPECT_EQ(facts[i].instance->pid, static_cast<std::uint32_t>(*app));
  }
  const auto failed = [](const std::string& label, const std::string& reason) {
    return SocketOutcome{core::SocketRef::with_container_label("iterm2://failed/" + label, label),
                         SocketResultKind::Failed, reason, false};
  };
  // The four good records all give window 0 and tab 1, so they share a single listed outcome,
  // while each bad record gets a failed outcome with its own reason.
  EXPECT_EQ(result.outcomes,
            (std::vector<SocketOutcome>{
                SocketOutcome{core::SocketRef::with_container_label("iterm2://w0t1", "w0t1"),
                              SocketResultKind::Listed, "", false},
                failed("err-2", "no session"),
                failed("truncated-3", "truncated or malformed RS record (12 fields)")}));
}

TEST_F(Iterm2Scan, FaultsAndRefusalsGiveTheirOwnResults) {
  const auto transport = core::SocketRef::with_container_label("iterm2://transport", "iTerm2");
  const auto permission =
      core::SocketRef::with_container_label("iterm2://permission", "permission");
  // Each row sets up one way for a scan to end without sessions. The count is the expected
  // socket_count, and calls is how often the fake osascript ran: 0 where the scan must stop before
  // starting it.
  struct Case {
    const char* why;
    Json fault;
    bool automation;
    std::int32_t backend;
    // With no value, scan() uses the rig's fake. The first row names a path in the test folder
    // that nothing creates.
    std::optional<std::string> osascript;
    bool changed_program;
    std::vector<SocketOutcome> outcomes;
    std::uint64_t count;
    std::optional<core::ScanFailure> failure;
    std::size_t calls;
  } cases[] = {
      {"osascript missing",
       nullptr,
       true,
       0,
       folder_ / "no-osascript",
       false,
       {},
       0,
       core::ScanFailure::ExecutableMissing,
       0},
      {"osascript sleeping past the budget",
       {{"sleep_seconds", 30}},
       true,
       0,
       std::nullopt,
       false,
       {SocketOutcome{transport, SocketResultKind::TimedOut, "", false}},
       1,
       std::nullopt,
       1},
      {"osascript failing",
       {{"exit", 1}, {"message", "execution error: iTerm got an error (-1728)"}},
       true,
       0,
       std::nullopt,
       false,
       {SocketOutcome{transport, SocketResultKind::Failed,
                      "exit 1: execution error: iTerm got an error (-1728)", false}},
       1,
       std::nullopt,
       1},
      // The fake knows only the programs the adapter exports: a changed one fails.
      {"a program the fake does not know",
       nullptr,
       true,
       0,
       std::nullopt,
       true,
       {SocketOutcome{transport, SocketResultKind::Failed,
                      "exit 2: fake osascript: the program matches none the adapters export",
                      false}},
       1,
       std::nullopt,
       1},
      {"no automation ticket",
       nullptr,
       false,
       0,
       std::nullopt,
       false,
       {SocketOutcome{permission, SocketResultKind::PermissionDenied, "", false}},
       0,
       std::nullopt,
       0},
      // The core's grant did not survive the prompt-free check.
      {"automation not granted after all",
       nullptr,
       true,
       -1743,
       std::nullopt,
       false,
       {SocketOutcome{permission, SocketResultKind::PermissionDenied, "", false}},
       0,
       std::nullopt,
       0},
      {"iTerm2 not running", nullptr, true, -600, std::nullopt, false, {}, 1, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The rows share one rig, so the log of the previous run goes first; the call count at the end
    // of the loop is for this row alone. Removing a file that does not exist is no error.
    std::filesystem::remove(rig_.osascript() + ".log");
    if (c.changed_program) {
      // The extra line goes into the text the fake is told to know, not into what the adapter
      // sends. The two differ either way, and the fake answers with exit 2.
      rig_.write_scenario(
          {{"programs", Json::array({testing::exported_program(
                            "iterm2-scan", std::string(scan_program()) + "beep\n")})}});
    } else {
      scenario({{"windows", Json::array()}}, c.fault);
    }
    ::testing::internal::CaptureStderr();
    // A budget of 2 s is far below the 30 s sleep of the timeout row, so that row ends by the
    // budget and not by the fake finishing.
    core::ScanResult result = scan(c.automation, 2s, c.backend, c.osascript);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.outcomes, c.outcomes);
    EXPECT_EQ(result.socket_count, c.count);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_TRUE(facts_of(result).empty());
    // The epoch that scan() put into the request comes back in each of these results, also when
    // osascript was not run.
    EXPECT_EQ(result.epoch, 5u);
    EXPECT_EQ(rig_.calls().size(), c.calls);
  }
}

}  // namespace
}  // namespace tarnwick::transports::iterm2
