// The Ghostty scan, probe and act lanes against a fake Ghostty: a real process copied
// into a Ghostty.app bundle, the fake osascript modelling the control program over real
// tmux panes (one runs a fake `claude`, one a shell), the fake Apple-event sender for the
// in-process read, a scripted permission backend and a scripted core.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/linux_process_info.hpp"
#include "platform/process_listing.hpp"
#include "src/exec/run.hpp"
#include "src/permissions/scripted_tcc_backend.hpp"
#include "src/transports/ghostty/control_program.hpp"
#include "src/transports/ghostty/lanes.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"
#include "tests/terminal_fakes/fake_apple_event_sender.hpp"
#include "tests/terminal_fakes/fake_terminal_rig.hpp"
#include "tests/terminal_fakes/ghostty_bundle.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using core::ForegroundReading;
using core::GhosttyNativeFailure;
using core::PermissionState;
using core::ScanFailure;
using permissions::terminal_tcc::ScriptedTccBackend;
using permissions::terminal_tcc::TccAnswer;
using permissions::terminal_tcc::TccInspection;
using support::Json;
using testing::ScriptedCore;
using namespace std::chrono_literals;

// The agent's surface is first in the model's terminal list and the shell's second. The act cases
// edit the model by those positions, so the order must stay as it is.
constexpr const char* kAgentId = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
constexpr const char* kShellId = "1b2c3d4e-5f60-7890-bcde-f01234567890";
constexpr std::size_t kAutomation = 2;
// Every core may be busy: what should succeed gets long bounds.
constexpr auto kGenerous = 20s;

// Native is 1.4.0 with a scripting definition in its plist. Measured is 1.3.1 build 15212 without
// one: it can be scanned, probed and focused, but gives no process to check. Unknown is 1.2.0 and
// is turned down by all three lanes as lacking the API.
enum class Build { Native, Measured, Unknown };

// Fills the queue before a lane sees it, so a test can run the lane on its own thread: the lane
// takes what is queued, finds the queue closed and returns. With `close` false it would go on
// waiting for more. The bound of 8 is ample for the one or two requests the tests pass.
template <typename T>
router::LaneReceiver<T> queue_of(std::vector<T> requests, bool close = true) {
  auto queue = std::make_shared<support::BoundedQueue<T>>(8);
  for (auto& request : requests) EXPECT_TRUE(queue->send(std::move(request)));
  if (close) queue->close();
  return router::LaneReceiver<T>(queue);
}

class GhosttyLanes : public ::testing::Test {
 public:
  GhosttyLanes() : rig_(folder_.path() / "rig") {}

  // The order matters: the application must run before its pid and start time can be read, the
  // panes need its tmux server, and the model built at the end needs all of them. A failed
  // assertion here ends the setup, and the test body is then not run.
  void SetUp() override {
    auto pid = rig_.start_application("Ghostty.app/Contents/MacOS/ghostty");
    ASSERT_TRUE(pid.has_value());
    pid_ = static_cast<std::uint32_t>(*pid);
    platform::LinuxProcessInfo processes;
    // The start time goes with the pid into the session keys and the model, so that an instance is
    // told apart from a later process with the same pid.
    auto start = lane::process_start_epoch_secs(processes, pid_);
    ASSERT_TRUE(start.has_value());
    start_ = *start;
    testing::FakeAgentReply echo;
    echo.echo = true;
    const std::string claude = testing::install_fake_agent(folder_.path() / "bin", "claude", echo);
    agent_pane_ = rig_.new_pane({claude});
    // The pane exists as soon as tmux answers, but the agent may not be running in it yet. Without
    // this wait a lane could find some other command in front.
    ASSERT_TRUE(testing::wait_for_fake_agent(claude, kGenerous).has_value());
    shell_pane_ = rig_.new_pane({"/bin/sh"});
    backend_->set_inspection(kAutomation, TccAnswer{TccInspection::from_apple_events(0), 0});
    ghostty(Build::Native);
  }

  // The scenario both fakes answer from, for this build; `edit` changes the model.
  void ghostty(Build build, const std::function<void(Json&)>& edit = nullptr) {
    const char* version = build == Build::Measured ? "1.3.1"
                          : build == Build::Native ? "1.4.0"
                                                   : "1.2.0";
    const char* number = build == Build::Measured ? "15212" : "20000";
    const bool native = build == Build::Native;
    testing::write_file(bundle() / "Contents" / "Info.plist",
                        testing::info_plist(version, number, native ? "Ghostty.sdef" : ""));
    // The definition file is written for each build; what differs is whether the plist names it.
    // Measured and Unknown leave the key out.
    testing::write_file(bundle() / "Contents" / "Resources" / "Ghostty.sdef",
                        testing::native_scripting_definition());
    Json model = {{"app",
                   {{"pid", pid_},
                    {"start", start_},
                    {"version", version},
                    {"build", number},
                    {"native_api", native}}},
                  {"terminals", Json::array({{{"id", kAgentId},
                                              {"name", "agent"},
                                              {"cwd", "/"},
                                              {"pid", rig_.pane_pid(agent_pane_)},
                                              {"tty", rig_.pane_tty(agent_pane_)},
                                              {"pane", agent_pane_}},
                                             {{"id", kShellId},
                                              {"name", "shell"},
                                              {"cwd", "/"},
                                              {"pid", rig_.pane_pid(shell_pane_)},
                                              {"tty", rig_.pane_tty(shell_pane_)},
                                              {"pane", shell_pane_}}})}};
    // Edits come before the model is handed to either fake, so the control program and the
    // Apple-event sender cannot disagree about the change.
    if (edit) edit(model);
    // The log and the front record outlive a case, since the table tests call this once per case
    // on the same rig. Removing them lets operations() list only what the current case ran.
    std::filesystem::remove(rig_.osascript() + ".log");
    std::filesystem::remove(rig_.osascript() + ".front");
    rig_.write_scenario(
        {{"programs", Json::array({testing::exported_program("ghostty", control_program())})},
         {"ghostty", model}});
    // Both the application list and the sender are replaced here. Equipment built earlier would
    // keep the former ones, and a fault set on the former sender would be lost, so this call has
    // to come first.
    applications_ = std::make_shared<platform::InProcessApplications>();
    platform::RunningApplication app;
    app.pid = static_cast<std::int32_t>(pid_);
    app.bundle_identifier = "com.mitchellh.ghostty";
    app.bundle_path = bundle().string();
    // A launch date with a fraction, while the keys hold whole seconds: a start of 1700000000
    // becomes 1700000000.25 here. The probe cases that succeed show that the two are accepted as
    // the same instance.
    app.launch_date = static_cast<double>(start_) + 0.25;
    applications_->add(app);
    sender_ = std::make_shared<testing::FakeAppleEventSender>(model);
  }

  std::filesystem::path bundle() const { return folder_.path() / "rig" / "Ghostty.app"; }

  // Builds the session's name from the instance and the surface, for example
  // "ghostty:com.mitchellh.ghostty:321-1700000000:" followed by the terminal id. It uses the pid
  // and start time read in SetUp, so it is of use only after that.
  core::SessionKey key(const std::string& id) const {
    return core::SessionKey{core::Transport::Ghostty,
                            "ghostty:com.mitchellh.ghostty:" + std::to_string(pid_) + "-" +
                                std::to_string(start_) + ":" + id,
                            1};
  }

  // Real clock, command runner and process reads are combined with the fake osascript, sender and
  // permission backend. The parts are taken from the fixture as they stand at the call, and the
  // terminal reader keeps a pointer to the fixture, which must therefore outlive the lane.
  LaneEquipment equipment() {
    LaneEquipment with;
    with.clock = std::make_shared<support::SystemClock>();
    with.osascript = rig_.osascript();
    with.backend = backend_;
    with.native = native_probe::system_equipment(applications_);
    with.native.sender = sender_;
    with.act_budget = kGenerous;
    with.runner = exec::system_command_runner();
    with.terminal_lines = [this](std::string_view tty) {
      auto lines = platform::terminal_process_lines(tty);
      // The pause comes after the real read, so the lines are genuine and only the time is spent.
      // This lets a case run out of budget at a point where the surface itself has already been
      // read.
      std::this_thread::sleep_for(after_terminal_read_);
      return lines;
    };
    return with;
  }

  // The control-program operations run so far, in order.
  std::vector<std::string> operations() const {
    std::vector<std::string> seen;
    // The operation's name is the first argument the control program receives; the ones after it
    // differ from one operation to the next.
    for (const auto& call : rig_.calls()) seen.push_back(call["extra"][0].get<std::string>());
    return seen;
  }

  // Sets what the core's snapshot says about the automation permission. The live status comes from
  // backend_ and is set apart from this, so a case can make the two disagree and show which one a
  // lane follows.
  void core_holds(PermissionState automation) {
    core_.script([&](ScriptedCore::Script& s) {
      s.permissions.get(core::PermissionRequirement::GhosttyAutomation).state = automation;
    });
  }

  // The listed command is "sh" even for the agent's surface. Pastes to the agent succeed all the
  // same, so the success does not come from this field naming the agent.
  core::SessionEntry entry(const std::string& id, core::AgentKind agent) const {
    core::SessionEntry listed;
    listed.key = key(id);
    listed.agent = agent;
    listed.current_command = "sh";
    return listed;
  }

  // Members are built in this order and destroyed in reverse: the folder comes first because the
  // rig lives inside it, and it goes last, after the rig has ended its processes.
  support::TestFolder folder_;
  testing::FakeTerminalRig rig_;
  std::uint32_t pid_ = 0;
  std::uint64_t start_ = 0;
  std::string agent_pane_, shell_pane_;
  std::shared_ptr<ScriptedTccBackend> backend_ = std::make_shared<ScriptedTccBackend>();
  std::shared_ptr<platform::InProcessApplications> applications_;
  std::shared_ptr<testing::FakeAppleEventSender> sender_;
  ScriptedCore core_;
  // How long reading a terminal's processes takes beyond the read itself.
  std::chrono::milliseconds after_terminal_read_{0};
};

// Takes the scan lane through each source of a verdict in turn: the core's facts when there is no
// ticket, then the live permission, the build's identity and the inventory. The expected
// operations show how far a scan went, so a refusal at an early stage must leave the later ones
// out.
TEST_F(GhosttyLanes, ScanReportsTheSurfacesOrWhyItCouldNotReadThem) {
  struct Case {
    const char* why;
    bool ticket;
    PermissionState core;  // what the core's snapshot holds
    int status;            // the live automation status
    Build build;
    // A null value leaves the control program to answer from the model; an entry replaces the
    // answer of the operation it is named after.
    Json answers;  // fixed answers of the control program
    std::optional<ScanFailure> failure;
    std::vector<std::string> operations;
    // The surfaces' foreground commands, in order; "-" for a surface without a process.
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      // Without the ticket the core's facts decide, and Ghostty is not asked at all.
      {"core denied",
       false,
       PermissionState::Denied,
       0,
       Build::Native,
       nullptr,
       ScanFailure::GhosttyPermissionDenied,
       {},
       {}},
      {"core: not running",
       false,
       PermissionState::TargetUnavailable,
       0,
       Build::Native,
       nullptr,
       ScanFailure::GhosttyTargetMissing,
       {},
       {}},
      {"core granted, no ticket",
       false,
       PermissionState::Granted,
       0,
       Build::Native,
       nullptr,
       ScanFailure::GhosttyObservationUnavailable,
       {},
       {}},
      // With it, the live status comes first.
      {"not running",
       true,
       PermissionState::Granted,
       -600,
       Build::Native,
       nullptr,
       ScanFailure::GhosttyTargetMissing,
       {},
       {}},
      {"not permitted",
       true,
       PermissionState::Granted,
       -1743,
       Build::Native,
       nullptr,
       ScanFailure::GhosttyPermissionDenied,
       {},
       {}},
      {"consent needed",
       true,
       PermissionState::Granted,
       -1744,
       Build::Native,
       nullptr,
       ScanFailure::GhosttyPermissionDenied,
       {},
       {}},
      {"another status",
       true,
       PermissionState::Granted,
       -50,
       Build::Native,
       nullptr,
       ScanFailure::GhosttyObservationUnavailable,
       {},
       {}},
      {"unknown build",
       true,
       PermissionState::Granted,
       0,
       Build::Unknown,
       nullptr,
       ScanFailure::GhosttyUnsupportedApi,
       {"identity"},
       {}},
      {"identity unreadable",
       true,
       PermissionState::Granted,
       0,
       Build::Native,
       {{"identity", "not an inventory"}},
       ScanFailure::GhosttyObservationUnavailable,
       {"identity"},
       {}},
      {"inventory refused",
       true,
       PermissionState::Granted,
       0,
       Build::Native,
       {{"scan", R"({"pid":0,"start":0,"native_api":true,"terminals":[]})"}},
       ScanFailure::GhosttyObservationUnavailable,
       {"identity", "scan"},
       {}},
      // Each surface's foreground command comes from its terminal's processes.
      {"native build",
       true,
       PermissionState::Granted,
       0,
       Build::Native,
       nullptr,
       std::nullopt,
       {"identity", "scan"},
       {"claude", "sh"}},
      // The measured build lists surfaces without their processes.
      {"measured build",
       true,
       PermissionState::Granted,
       0,
       Build::Measured,
       nullptr,
       std::nullopt,
       {"identity", "scan"},
       {"-", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The rig and the core are shared by all the cases, so each one sets the build, the live
    // status and the core's state again instead of inheriting the last case's.
    ghostty(c.build, [&](Json& model) {
      if (!c.answers.is_null()) model["answers"] = c.answers;
    });
    backend_->set_inspection(kAutomation,
                             TccAnswer{TccInspection::from_apple_events(c.status), c.status});
    core_holds(c.core);
    // The core keeps the reports of earlier cases, so the new one is recognised by the count going
    // up by exactly one.
    const int reports_before = static_cast<int>(core_.seen().scans.size());
    core::ScanRequest request;
    request.transport = core::Transport::Ghostty;
    // The epoch and the token have no meaning of their own. They are distinctive values that the
    // report must carry back, which ties it to this request.
    request.epoch = 41;
    request.token = 9;
    request.unit_budget = kGenerous;
    request.automation_ticket = c.ticket;
    run_scan_adapter(queue_of<core::ScanRequest>({request}), core_.handle(), equipment(),
                     agents::AgentObserver::for_process_env());

    // A scan report awaits no acknowledgement: the core may take it a moment later.
    ASSERT_TRUE(core_.wait_until(
        [&](const ScriptedCore::Seen& seen) {
          return static_cast<int>(seen.scans.size()) == reports_before + 1;
        },
        kGenerous));
    const auto seen = core_.seen();
    const core::ScanResult& result = seen.scans.back().result;
    EXPECT_EQ(seen.scans.back().token, 9u);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.epoch, 41u);
    EXPECT_EQ(result.socket_count, 1u);
    EXPECT_EQ(result.transport, core::Transport::Ghostty);
    EXPECT_EQ(operations(), c.operations);
    // A scan goes through the control program alone and sends no Apple event from this process;
    // the probe test below checks the reverse.
    EXPECT_TRUE(sender_->sent().empty());
    // The list is of Ghostty's own kind even when the scan failed, and is then empty. If the
    // result held another transport's sessions, std::get would throw and fail the test.
    const auto& facts = std::get<std::vector<core::GhosttySessionFact>>(result.sessions);
    std::vector<std::string> commands;
    for (const auto& fact : facts) commands.push_back(fact.device ? fact.device->detail : "-");
    EXPECT_EQ(commands, c.commands);
  }
}

// A probe reads one surface in process, through the Apple-event sender, and then looks up the
// foreground command on its terminal. The cases separate what is refused before an event is sent
// (a refused ticket, an unknown build) from what fails afterwards, which the `sent` column
// records.
TEST_F(GhosttyLanes, ProbeReportsTheOneSurfaceOrItsFailure) {
  struct Case {
    const char* why;
    bool redeemed;  // the core redeems the automation ticket
    Build build;
    std::function<void(GhosttyLanes&)> fault;
    const char* id;
    std::chrono::nanoseconds budget;
    // The surface's terminal id, or the failure's kind, or neither (no surface).
    std::optional<std::string> surface;
    std::optional<GhosttyNativeFailure> failure;
    ForegroundReading foreground;
    bool sent;  // an Apple event went to Ghostty
  };
  const Case cases[] = {
      {"agent in front", true, Build::Native, nullptr, kAgentId, kGenerous, kAgentId, std::nullopt,
       ForegroundReading::Matches, true},
      {"a shell in front", true, Build::Native, nullptr, kShellId, kGenerous, kShellId,
       std::nullopt, ForegroundReading::OtherProgram, true},
      // The measured build reads the surface but not its process.
      {"measured build", true, Build::Measured, nullptr, kAgentId, kGenerous, kAgentId,
       std::nullopt, ForegroundReading::Unknown, true},
      // A refused ticket reports the core's facts (denied here) without an event.
      {"ticket refused", false, Build::Native, nullptr, kAgentId, kGenerous, std::nullopt,
       GhosttyNativeFailure::AutomationDenied, ForegroundReading::Unknown, false},
      {"error -1743", true, Build::Native,
       [](GhosttyLanes& t) {
         // With this status the denial comes from Ghostty's own answer, after an event was sent.
         // In the refused-ticket case the same failure comes from the core's facts, with none
         // sent.
         t.sender_->fail_with({"NSOSStatusErrorDomain", -1743});
       },
       kAgentId, kGenerous, std::nullopt, GhosttyNativeFailure::AutomationDenied,
       ForegroundReading::Unknown, true},
      {"error -1728", true, Build::Native, nullptr, "2c3d4e5f-6071-8901-cdef-012345678901",
       kGenerous, std::nullopt, GhosttyNativeFailure::TargetGone, ForegroundReading::Unknown, true},
      {"error 0", true, Build::Native,
       [](GhosttyLanes& t) {
         // Code 4 here belongs to another error domain than the Apple-event statuses, and ends as
         // an incomplete observation, not as a denial or a missing target.
         t.sender_->fail_with({"NSCocoaErrorDomain", 4});
       },
       kAgentId, kGenerous, std::nullopt, GhosttyNativeFailure::ObservationIncomplete,
       ForegroundReading::Unknown, true},
      {"unknown build", true, Build::Unknown, nullptr, kAgentId, kGenerous, std::nullopt,
       GhosttyNativeFailure::ApiUnsupported, ForegroundReading::Unknown, false},
      // The surface was read, but the budget ran out while its terminal's processes were
      // read.
      {"budget spent reading the terminal", true, Build::Native,
       [](GhosttyLanes& t) { t.after_terminal_read_ = 3500ms; }, kAgentId, 3s, std::nullopt,
       GhosttyNativeFailure::ObservationIncomplete, ForegroundReading::Unknown, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ghostty(c.build);
    // The last case leaves a pause of 3500 ms, longer than its whole budget of 3 s. Resetting
    // before the fault is applied keeps such a pause from reaching a case that does not ask for
    // it.
    after_terminal_read_ = 0ms;
    // Has to follow ghostty(), which makes a new sender; a failure set before that would go to the
    // one just replaced.
    if (c.fault) c.fault(*this);
    // The core says "denied" in every case. A redeemed ticket must still lead to a live read,
    // while a refused one must report this denial, so the two paths cannot be mistaken for each
    // other.
    core_holds(PermissionState::Denied);
    core_.script([&](ScriptedCore::Script& s) { s.granted_redemptions = {c.redeemed}; });
    core::ProbeRequest request;
    request.expected_command = "claude";
    request.probe = 17;
    request.target = key(c.id);
    request.budget = c.budget;
    const auto before = std::chrono::steady_clock::now();
    const std::size_t reports_before = core_.seen().probes.size();
    run_probe_adapter(queue_of<core::ProbeRequest>({request}), core_.handle(), equipment());

    const auto seen = core_.seen();
    ASSERT_EQ(seen.probes.size(), reports_before + 1);
    const core::ProbeReport& report = seen.probes.back();
    EXPECT_EQ(report.probe, 17u);
    // A Ghostty probe leaves the pane part of the report unread and puts its finding in the
    // `ghostty` part.
    EXPECT_TRUE(std::holds_alternative<core::ProbeReport::NotRead>(report.pane));
    ASSERT_TRUE(report.observed_at.has_value());
    // The observation must fall between the start of the lane and the moment of the report, and it
    // is stamped even when nothing could be read.
    EXPECT_GE(report.observed_at->time_since_epoch(), before.time_since_epoch());
    EXPECT_LE(*report.observed_at, report.reported_at);
    EXPECT_EQ(report.foreground, c.foreground);
    EXPECT_EQ(!sender_->sent().empty(), c.sent);
    EXPECT_TRUE(operations().empty()) << "a probe never starts the control program";
    if (c.surface) {
      ASSERT_TRUE(report.ghostty.has_value());
      const auto* fact = std::get_if<core::GhosttySessionFact>(&*report.ghostty);
      ASSERT_NE(fact, nullptr);
      EXPECT_EQ(fact->terminal, *c.surface);
      // Beyond the terminal id, the fact must match the full key that was asked for, which also
      // names the running instance.
      EXPECT_TRUE(fact->addresses(request.target));
    } else if (c.failure) {
      ASSERT_TRUE(report.ghostty.has_value());
      const auto* failure = std::get_if<core::GhosttyProbeFailure>(&*report.ghostty);
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(failure->kind, *c.failure);
    } else {
      EXPECT_FALSE(report.ghostty.has_value());
    }
  }
}

// An act is done only after the ticket is redeemed, the session is found still listed and the
// surface has been read again; text and Enter also need the agent in front. Each case breaks one
// of these and names the operations that may have run, so a refusal is shown by the missing act as
// well as by its wording.
TEST_F(GhosttyLanes, ActsOnlyOnTheAgentItWasListedWith) {
  // Performed means the act was confirmed. Unconfirmed means it was started and its effect is not
  // known, so it must not be repeated. Failed cases stop at the probe or before it, with no act
  // operation run.
  enum Shape { Performed, Unconfirmed, Failed };
  struct Case {
    const char* why;
    Build build;
    std::function<void(Json&)> model;
    int status;  // the live automation status
    bool redeemed;
    bool listed;  // the core still lists the session
    core::ActWork work;
    // Kept apart from the work so that the two can disagree: the mismatch case carries a paste but
    // is authorised for Enter, and must be refused.
    core::TransportActKind authorised;
    const char* id;
    Shape shape;
    std::string evidence;
    std::vector<std::string> operations;
  };
  const core::PasteWork paste{"look at /tmp/shot.png"};
  const auto Paste = core::TransportActKind::Paste;
  const auto Enter = core::TransportActKind::Enter;
  const auto Focus = core::TransportActKind::Focus;
  // The evidence is compared as a whole, so a change of wording in the act lane has to be made
  // here as well.
  const std::string unverified =
      "Ghostty foreground process changed or could not be verified; no text was sent";
  const std::string no_process = "Ghostty process validation is unavailable; no text was sent";
  const std::string unconfirmed = "Ghostty did not confirm the native act; it will not be retried";
  const Case cases[] = {
      {"paste to the agent",
       Build::Native,
       nullptr,
       0,
       true,
       true,
       paste,
       Paste,
       kAgentId,
       Performed,
       "",
       {"probe", "text"}},
      {"Enter to the agent",
       Build::Native,
       nullptr,
       0,
       true,
       true,
       core::EnterWork{},
       Enter,
       kAgentId,
       Performed,
       "",
       {"probe", "enter"}},
      {"focus",
       Build::Native,
       nullptr,
       0,
       true,
       true,
       core::FocusWork{},
       Focus,
       kShellId,
       Performed,
       "",
       {"probe", "focus"}},
      {"paste to a shell",
       Build::Native,
       nullptr,
       0,
       true,
       true,
       paste,
       Paste,
       kShellId,
       Failed,
       unverified,
       {"probe"}},
      // The mismatch is found after the re-read, and nothing is sent.
      {"authority mismatch",
       Build::Native,
       nullptr,
       0,
       true,
       true,
       paste,
       Enter,
       kAgentId,
       Failed,
       "Ghostty act authority mismatch",
       {"probe"}},
      {"focus not read back",
       Build::Native,
       [](Json& m) { m["terminals"][1]["focus"] = "unconfirmed"; },
       0,
       true,
       true,
       core::FocusWork{},
       Focus,
       kShellId,
       Unconfirmed,
       unconfirmed,
       {"probe", "focus"}},
      {"paste failing after typing",
       Build::Native,
       [](Json& m) { m["terminals"][0]["fail_after_text"] = true; },
       0,
       true,
       true,
       paste,
       Paste,
       kAgentId,
       Unconfirmed,
       unconfirmed,
       {"probe", "text"}},
      // A refused ticket, or a session no longer listed, leaves Ghostty unread.
      {"ticket refused",
       Build::Native,
       nullptr,
       0,
       false,
       true,
       paste,
       Paste,
       kAgentId,
       Failed,
       "Ghostty target generation expired",
       {}},
      {"focus, ticket refused",
       Build::Native,
       nullptr,
       0,
       false,
       true,
       core::FocusWork{},
       Focus,
       kAgentId,
       Failed,
       "Ghostty target generation expired",
       {}},
      {"not listed",
       Build::Native,
       nullptr,
       0,
       true,
       false,
       paste,
       Paste,
       kAgentId,
       Failed,
       "Ghostty target generation expired",
       {}},
      // The measured build gives no process to check: only focus goes ahead.
      {"measured paste",
       Build::Measured,
       nullptr,
       0,
       true,
       true,
       paste,
       Paste,
       kAgentId,
       Failed,
       no_process,
       {"probe"}},
      {"measured Enter",
       Build::Measured,
       nullptr,
       0,
       true,
       true,
       core::EnterWork{},
       Enter,
       kAgentId,
       Failed,
       no_process,
       {"probe"}},
      {"measured focus",
       Build::Measured,
       nullptr,
       0,
       true,
       true,
       core::FocusWork{},
       Focus,
       kAgentId,
       Performed,
       "",
       {"probe", "focus"}},
      {"automation withdrawn",
       Build::Native,
       nullptr,
       -1743,
       true,
       true,
       paste,
       Paste,
       kAgentId,
       Failed,
       "Ghostty observations changed before dispatch (Ghostty Automation use is not authorized.)",
       {}},
      {"unknown build",
       Build::Unknown,
       nullptr,
       0,
       true,
       true,
       core::FocusWork{},
       Focus,
       kAgentId,
       Failed,
       "Ghostty observations changed before dispatch (This Ghostty build does not expose the "
       "native API Tarnwick requires. Use a compatible Ghostty build or update Tarnwick; changing "
       "permissions will not add missing API support.)",
       {"probe"}},
      {"surface gone",
       Build::Native,
       nullptr,
       0,
       true,
       true,
       paste,
       Paste,
       "2c3d4e5f-6071-8901-cdef-012345678901",
       Failed,
       "Ghostty observations changed before dispatch (Ghostty's native observation did not "
       "complete.)",
       {"probe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ghostty(c.build, c.model);
    backend_->set_inspection(kAutomation,
                             TccAnswer{TccInspection::from_apple_events(c.status), c.status});
    // The script lasts from case to case, so the entries are cleared before the one for this case
    // is added; otherwise the "not listed" case would find an earlier listing. The shell's surface
    // is listed as Claude Code too, which leaves the process check as the thing that stops a paste
    // to it.
    core_.script([&](ScriptedCore::Script& s) {
      s.granted_redemptions = {c.redeemed};
      s.entries.clear();
      if (c.listed) s.entries.push_back(entry(c.id, core::AgentKind::ClaudeCode));
    });
    rig_.capture(agent_pane_);
    core::ActRequest request;
    request.work = c.work;
    request.target = key(c.id);
    request.token = 23;
    request.authorisation = c.authorised;
    const std::size_t reports_before = core_.seen().acts.size();
    run_act_adapter(queue_of<core::ActRequest>({request}), core_.handle(), equipment());

    const auto seen = core_.seen();
    ASSERT_EQ(seen.acts.size(), reports_before + 1);
    const core::ActReport& report = seen.acts.back();
    EXPECT_EQ(report.token, 23u);
    const auto& outcome = report.outcome.value;
    switch (c.shape) {
      case Performed:
        EXPECT_TRUE(std::holds_alternative<core::InjectionOutcome::Performed>(outcome));
        break;
      case Unconfirmed:
        ASSERT_TRUE(std::holds_alternative<core::InjectionOutcome::Unconfirmed>(outcome));
        EXPECT_EQ(std::get<core::InjectionOutcome::Unconfirmed>(outcome).evidence, c.evidence);
        break;
      case Failed:
        ASSERT_TRUE(std::holds_alternative<core::InjectionOutcome::Failed>(outcome));
        EXPECT_EQ(std::get<core::InjectionOutcome::Failed>(outcome).evidence, c.evidence);
        break;
    }
    // The exact list matters most for the failures: {"probe"} proves that the surface was read and
    // nothing was sent, and an empty list that the control program was not started at all.
    EXPECT_EQ(operations(), c.operations);
  }
}

// Looks at the effects and not at the reports: the text must appear in the real pane, and the
// front record must name the surface. The two acts run through one lane in the order they were
// queued.
TEST_F(GhosttyLanes, APerformedPasteTypesIntoThePaneAndFocusNamesTheSurface) {
  core_.script([&](ScriptedCore::Script& s) {
    // One grant for each of the two acts, since each act redeems a ticket of its own.
    s.granted_redemptions = {true, true};
    s.entries.push_back(entry(kAgentId, core::AgentKind::ClaudeCode));
  });
  core::ActRequest paste;
  paste.work = core::PasteWork{"typed by ghostty"};
  paste.target = key(kAgentId);
  paste.authorisation = core::TransportActKind::Paste;
  // Copying the paste keeps its target, so both acts address the same surface; only the work and
  // the authorisation are changed.
  core::ActRequest focus = paste;
  focus.work = core::FocusWork{};
  focus.authorisation = core::TransportActKind::Focus;
  run_act_adapter(queue_of<core::ActRequest>({paste, focus}), core_.handle(), equipment());

  const auto calls = rig_.calls();
  // Two calls for each act: probe and text, then probe and focus, which puts the text act at index
  // 1. Its last argument, the expiry, depends on the clock and is compared with itself below; the
  // array comparison still requires exactly eight arguments.
  ASSERT_EQ(calls.size(), 4u);
  // The text act names the instance, the surface and the process it checked.
  EXPECT_EQ(calls[1]["extra"],
            Json::array({"text", std::to_string(pid_), std::to_string(start_), kAgentId,
                         "typed by ghostty", std::to_string(rig_.pane_pid(agent_pane_)),
                         rig_.pane_tty(agent_pane_), calls[1]["extra"][7]}));
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  // Typed text reaches the pane through the terminal and the agent's echo, which may come after
  // the act has returned, so the screen is polled up to a deadline.
  while (rig_.capture(agent_pane_).find("typed by ghostty") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(rig_.capture(agent_pane_).find("typed by ghostty"), std::string::npos);
  // The front record holds the bare terminal id, not the whole session key.
  EXPECT_EQ(rig_.front(), std::string(kAgentId));
}

// Separates two reasons for a report not being taken. When the core's queue is closed, a lane must
// stop by itself; when the core runs but does not acknowledge, the lane must carry on with the
// next request. The number of reports and the state of the request queue tell the two apart.
TEST_F(GhosttyLanes, AReportTheCoreDoesNotTakeEndsALaneOnlyOnceTheCoreIsGone) {
  struct Case {
    const char* why;
    bool core_gone;  // the core's queue is closed; else it runs but takes no report
    int handled;     // requests the lane handles before it ends or runs dry
  };
  // With the core gone a lane gives up after its first request and leaves the second queued. With
  // the core running it handles both and ends because its queue is closed.
  const Case cases[] = {
      {"core gone", true, 1},
      {"core running", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A core for each case, and not the fixture's: closing its queue cannot be carried over into
    // the next case, and the counts start from zero.
    ScriptedCore core;
    core.script([](ScriptedCore::Script& s) { s.acknowledge_reports = false; });
    if (c.core_gone) core.close_queue();
    // Runs a lane on another thread and reports whether it ended within the bound, so a lane that
    // wrongly keeps waiting shows up as a false result. Standard error is captured meanwhile,
    // because a complaint that a request "went unanswered" would mean the lane mistook one outcome
    // for the other.
    auto ends = [&](auto run) {
      ::testing::internal::CaptureStderr();
      auto done = std::async(std::launch::async, run);
      const bool ended = done.wait_for(kGenerous) == std::future_status::ready;
      const std::string written = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(written.find("went unanswered"), std::string::npos) << written;
      return ended;
    };
    // Each lane gets one request more than it handles; an open queue keeps a lane that
    // did not end waiting for a third.
    core::ScanRequest scan;
    scan.transport = core::Transport::Ghostty;
    // The test keeps hold of the queues so that it can decide, per case, whether they are closed
    // before the lanes run.
    auto scans = std::make_shared<support::BoundedQueue<core::ScanRequest>>(8);
    core::ActRequest act;
    act.target = key(kAgentId);
    auto acts = std::make_shared<support::BoundedQueue<core::ActRequest>>(8);
    core::ProbeRequest probe;
    probe.target = key(kAgentId);
    auto probes = std::make_shared<support::BoundedQueue<core::ProbeRequest>>(8);
    for (int i = 0; i < 2; ++i) {
      scans->send(scan);
      acts->send(act);
      probes->send(probe);
    }
    // Left open when the core is gone, so that an empty, closed queue cannot be the reason a lane
    // ends. When the core runs, closing is what lets the lane finish after its two requests.
    if (!c.core_gone) {
      scans->close();
      acts->close();
      probes->close();
    }
    EXPECT_TRUE(ends([&] {
      run_scan_adapter(router::LaneReceiver<core::ScanRequest>(scans), core.handle(), equipment(),
                       agents::AgentObserver::for_process_env());
    }));
    EXPECT_TRUE(ends([&] {
      run_act_adapter(router::LaneReceiver<core::ActRequest>(acts), core.handle(), equipment());
    }));
    EXPECT_TRUE(ends([&] {
      run_probe_adapter(router::LaneReceiver<core::ProbeRequest>(probes), core.handle(),
                        equipment());
    }));
    // Reports sent to a closed core are never seen, hence 0. A running core sees both even though
    // it acknowledges neither.
    const int reported = c.core_gone ? 0 : c.handled;
    // The result is not checked here, because the comparisons below give the actual numbers when
    // it falls short. For an expected count of 0 the condition holds from the start.
    core.wait_until(
        [&](const ScriptedCore::Seen& seen) {
          return static_cast<int>(seen.scans.size()) == reported;
        },
        kGenerous);
    const auto seen = core.seen();
    EXPECT_EQ(static_cast<int>(seen.scans.size()), reported);
    EXPECT_EQ(static_cast<int>(seen.acts.size()), reported);
    EXPECT_EQ(static_cast<int>(seen.probes.size()), reported);
  }
}

// spawn starts all three lanes; the probe and act threads it returns end when their
// queues close, and the detached scan lane answers too.
TEST_F(GhosttyLanes, SpawnStartsTheThreeLanesAndHandsBackTheProbeAndActThreads) {
  core_.script([&](ScriptedCore::Script& s) {
    // The probe and the act each redeem a ticket on their own threads, in either order. Giving
    // both the same refusal makes the outcome independent of which comes first.
    s.granted_redemptions = {false, false};
    s.entries.push_back(entry(kAgentId, core::AgentKind::ClaudeCode));
  });
  core::ScanRequest scan;
  scan.transport = core::Transport::Ghostty;
  // No automation ticket is set, so the scan can be answered from the core's facts without running
  // the control program.
  scan.unit_budget = kGenerous;
  core::ProbeRequest probe;
  probe.target = key(kAgentId);
  probe.budget = kGenerous;
  core::ActRequest focus;
  focus.work = core::FocusWork{};
  focus.target = key(kAgentId);
  focus.authorisation = core::TransportActKind::Focus;
  GhosttyInjectionLanes lanes =
      spawn(queue_of<core::ScanRequest>({scan}), queue_of<core::ProbeRequest>({probe}),
            queue_of<core::ActRequest>({focus}), core_.handle(), equipment(),
            agents::AgentObserver::for_process_env());
  // Both joins return because queue_of() closed the queues, so each lane ends after its single
  // request.
  lanes.probe.join();
  lanes.act.join();
  // The scan lane has no thread to join, so its report is waited for. Only the number of reports
  // is checked: one from each lane shows that all three were started and connected to the core.
  EXPECT_TRUE(core_.wait_until(
      [](const ScriptedCore::Seen& seen) {
        return seen.scans.size() == 1 && seen.probes.size() == 1 && seen.acts.size() == 1;
      },
      kGenerous));
}

}  // namespace
}  // namespace tarnwick::transports::ghostty
