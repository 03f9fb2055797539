// The cmux scan and its lane against the fake cmux, whose terminal surfaces are real
// tmux panes: facts with real ttys, pids, folders and commands, one outcome per
// workspace, health marking gone surfaces dead, and refusals as the transport's outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/linux_process_info.hpp"
#include "src/transports/cmux/remembered_targets.hpp"
#include "src/transports/cmux/reply_readers.hpp"
#include "src/transports/cmux/scan_lane.hpp"
#include "src/transports/cmux/scan_once.hpp"
#include "support/concurrency/bounded_queue.hpp"
#include "tests/cmux/fake_cmux.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"

namespace tarnwick::transports::cmux {
namespace {

using namespace std::chrono_literals;
using support::Json;
using namespace testing;  // the fake's ids

// Callers pass the surfaces as a brace list, which nlohmann reads as an array because its elements
// are objects and not string and value pairs.
Json pane(const std::string& id, Json surfaces) {
  return Json{{"id", id}, {"surfaces", std::move(surfaces)}};
}
Json workspace(const std::string& id, const std::string& title, Json panes) {
  return Json{{"id", id}, {"title", title}, {"panes", std::move(panes)}};
}
Json window(const std::string& id, Json workspaces) {
  return Json{{"id", id}, {"workspaces", std::move(workspaces)}};
}
Json browser(const std::string& id) { return Json{{"type", "browser"}, {"id", id}}; }

// Sets the socket and the kind and leaves the rest at its defaults, detail included, which is why
// the refusal test compares detail by itself.
core::SocketOutcome outcome_on(std::string path, std::string label,
                               core::SocketResultKind kind = core::SocketResultKind::Listed) {
  core::SocketOutcome outcome;
  outcome.socket = core::SocketRef{std::move(path), std::move(label)};
  outcome.result = kind;
  return outcome;
}

// std::get throws if the scan reported its sessions in any other form than a list, so such a
// result ends the calling test instead of passing as empty.
std::vector<core::SessionFact> facts_of(const core::ScanResult& result) {
  return std::get<std::vector<core::SessionFact>>(result.sessions);
}

// Reads the start time through the platform's own process reader. The pid must belong to a running
// process, since the lookup is dereferenced directly, and the refresh has to come before the
// lookup.
std::uint64_t started_at(pid_t pid) {
  platform::LinuxProcessInfo processes;
  const std::uint32_t one[] = {static_cast<std::uint32_t>(pid)};
  processes.refresh(one);
  return static_cast<std::uint64_t>(processes.process(static_cast<std::uint32_t>(pid))->start_time);
}

// One fake and three panes serve the whole suite, and a test changes what cmux reports by writing
// a new scenario. State therefore carries over between tests: the request log may hold earlier
// scans, and a test that restarts the fake leaves the new process to those after it.
class CmuxScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cmux_ = new FakeCmux();
    // The folders have to exist before the panes start in them. Folders and programs differ
    // between panes A and B, so a fact built from the wrong pane shows up as a wrong cwd or
    // command.
    folder_one_ = (cmux_->folder() / "one").string();
    folder_two_ = (cmux_->folder() / "two").string();
    std::filesystem::create_directories(folder_one_);
    std::filesystem::create_directories(folder_two_);
    pane_a_ = cmux_->new_pane({"cat"}, folder_one_);
    pane_b_ = cmux_->new_pane({"sleep", "600"}, folder_two_);
    pane_c_ = cmux_->new_pane({"cat"}, folder_two_);
    ASSERT_TRUE(cmux_->start());
  }
  static void TearDownTestSuite() {
    delete cmux_;
    cmux_ = nullptr;
  }

  // Window A: workspace A ("api") with surfaces A and B in one pane beside a browser,
  // workspace B ("docs") with surface C.
  static Json two_workspaces() {
    // The pane names are filled in by SetUpTestSuite, so this must not run earlier. The browser
    // sits between the two terminals with an id that is no uuid: the scan has to pass over it
    // without refusing the tree or losing surface B behind it.
    return Json::array({window(
        kWindowA, {workspace(kWorkspaceA, "api",
                             {pane(kPaneA, {terminal_surface(kSurfaceA, pane_a_, "editor"),
                                            browser("not a uuid"),
                                            terminal_surface(kSurfaceB, pane_b_, "server")})}),
                   workspace(kWorkspaceB, "docs",
                             {pane(kPaneB, {terminal_surface(kSurfaceC, pane_c_, "notes")})})})});
  }

  // Writes the scenario and scans at once, without restarting the fake, so the running server has
  // to pick up the new file for its next replies.
  core::ScanResult scan(Json scenario, core::ScanEpoch epoch = 9) {
    cmux_->write_scenario(std::move(scenario));
    return scan_once(epoch, cmux_->environment(), clock_);
  }

  static FakeCmux* cmux_;
  static std::string folder_one_, folder_two_, pane_a_, pane_b_, pane_c_;
  support::SystemClock clock_;
};

FakeCmux* CmuxScan::cmux_ = nullptr;
std::string CmuxScan::folder_one_, CmuxScan::folder_two_, CmuxScan::pane_a_, CmuxScan::pane_b_,
    CmuxScan::pane_c_;

TEST_F(CmuxScan, EveryTerminalSurfaceIsAFactWithWhatTheSystemSaysOfItsPane) {
  const core::ScanResult result = scan({{"windows", two_workspaces()}});
  // The pid alone could be reused by a later process, so an instance is the pid together with its
  // start time.
  const core::ServerInstanceId instance{static_cast<std::uint32_t>(*cmux_->pid()),
                                        started_at(*cmux_->pid())};
  // Builds the expected fact from sources other than the scan: tty and pid come from tmux itself,
  // folder and command from what the suite started. Note where the names land: the workspace's
  // title becomes the fact's title, while the surface's own title becomes window_name beside the
  // cmux window's id.
  auto fact = [&](const char* surface, const char* ws, const char* title, const char* name,
                  const std::string& tmux_pane, const std::string& cwd, const char* command) {
    core::SessionFact f;
    f.instance = instance;
    f.id = surface;
    f.title = title;
    f.window_id = kWindowA;
    f.window_name = name;
    f.current_command = command;
    f.cwd = cwd;
    f.socket = core::SocketRef{std::string("cmux://") + ws, ws};
    f.server_version = "2";
    f.tty = cmux_->panes().pane_tty(tmux_pane);
    f.pid = cmux_->panes().pane_pid(tmux_pane);
    return f;
  };
  // The order matters in this comparison: facts follow the tree, so A and B of the first workspace
  // come before C of the second.
  const std::vector<core::SessionFact> expected = {
      fact(kSurfaceA, kWorkspaceA, "api", "editor", pane_a_, folder_one_, "cat"),
      fact(kSurfaceB, kWorkspaceA, "api", "server", pane_b_, folder_two_, "sleep"),
      fact(kSurfaceC, kWorkspaceB, "docs", "notes", pane_c_, folder_two_, "cat"),
  };
  EXPECT_EQ(facts_of(result), expected);
  const std::vector<core::SocketOutcome> outcomes = {
      outcome_on(std::string("cmux://") + kWorkspaceA, kWorkspaceA),
      outcome_on(std::string("cmux://") + kWorkspaceB, kWorkspaceB),
  };
  EXPECT_EQ(result.outcomes, outcomes);
  // Counts workspaces and not socket files: the fake listens on one path, yet two workspaces give
  // 2.
  EXPECT_EQ(result.socket_count, 2u);
  EXPECT_EQ(result.native_facts, (core::NativeAdapterFacts{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(result.epoch, 9u);
  EXPECT_EQ(result.transport, core::Transport::Cmux);
  EXPECT_EQ(result.failure, std::nullopt);
  // One health request per workspace, in ascending order, after the tree.
  std::vector<std::string> asked;
  for (const auto& request : cmux_->requests()) {
    if (request["method"] == "surface.health") {
      asked.push_back(request["params"]["workspace_id"].get<std::string>());
    }
  }
  // The log can still hold requests from earlier scans, so the last two entries are the ones
  // compared. This check keeps end() - 2 inside the vector.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(asked.end() - 2, asked.end()),
            (std::vector<std::string>{kWorkspaceA, kWorkspaceB}));
}

TEST_F(CmuxScan, WindowsWithoutTerminalsAndBlankTtys) {
  // Only a browser: the scan answered, for the transport as a whole.
  const core::ScanResult browsers = scan(
      {{"windows",
        {window(kWindowA, {workspace(kWorkspaceA, "web", {pane(kPaneA, {browser(kBrowser)})})})}}});
  // With no terminal there is no workspace outcome to carry the answer, so a single one under the
  // transport's own name stands in. The native facts are still present, which tells this case from
  // a refusal.
  EXPECT_TRUE(facts_of(browsers).empty());
  EXPECT_EQ(browsers.outcomes,
            std::vector<core::SocketOutcome>{outcome_on("cmux://transport", "cmux")});
  EXPECT_TRUE(browsers.native_facts.has_value());

  // A tty of blanks is no tty, so nothing can be read about the surface's process.
  Json blank = terminal_surface(kSurfaceA, pane_a_);
  // The surface still names a live pane, so the missing pid, folder and command below follow from
  // the blank tty and not from a missing process.
  blank["tty"] = "   ";
  const core::ScanResult blanks = scan(
      {{"windows", {window(kWindowA, {workspace(kWorkspaceA, "api", {pane(kPaneA, {blank})})})}}});
  // The surface stays in the result although nothing is known of its process.
  ASSERT_EQ(facts_of(blanks).size(), 1u);
  const core::SessionFact fact = facts_of(blanks)[0];
  EXPECT_EQ(fact.tty, std::nullopt);
  EXPECT_EQ(fact.pid, std::nullopt);
  EXPECT_EQ(fact.cwd, "");
  EXPECT_EQ(fact.current_command, "");
}

// One way for cmux to refuse a scan, with the kind and the exact detail text expected for it. An
// empty detail is compared too, so access denied must come without any text.
struct RefusedScan {
  const char* why;
  Json scenario;
  core::SocketResultKind kind;
  std::string detail;
};

TEST_F(CmuxScan, ARefusalIsTheTransportsOneOutcome) {
  using Kind = core::SocketResultKind;
  const RefusedScan cases[] = {
      {"tree not ok",
       {{"faults", {{"system.tree", {{"ok", false}}}}}},
       Kind::Failed,
       "tree reported not ok"},
      {"tree without windows",
       {{"faults", {{"system.tree", {{"result", Json::object()}}}}}},
       Kind::Failed,
       "tree has no windows"},
      {"access denied", {{"capabilities", {{"access_mode", "off"}}}}, Kind::PermissionDenied, ""},
      {"protocol version 3",
       {{"capabilities", {{"version", 3}}}},
       Kind::Failed,
       "cmux socket protocol version 3 is not supported"},
  };
  for (const auto& c : cases) {
    Json scenario = c.scenario;
    // Each case also gets the full tree with its three terminals, so an empty fact list can come
    // from the refusal alone and not from a scenario that had nothing to list.
    scenario["windows"] = two_workspaces();
    const core::ScanResult result = scan(scenario, 4);
    EXPECT_TRUE(facts_of(result).empty()) << c.why;
    // Stops the test here unless there is exactly one outcome, because the lines below index
    // outcomes[0].
    ASSERT_EQ(result.outcomes.size(), 1u) << c.why;
    EXPECT_EQ(result.outcomes[0].socket, (core::SocketRef{"cmux://transport", "cmux"})) << c.why;
    EXPECT_EQ(result.outcomes[0].result, c.kind) << c.why;
    EXPECT_EQ(result.outcomes[0].detail, c.detail) << c.why;
    EXPECT_EQ(result.native_facts, std::nullopt) << c.why;
    EXPECT_EQ(result.socket_count, 1u) << c.why;
    EXPECT_EQ(result.epoch, 4u) << c.why;
  }
}

// Uses no fixture, so this test needs neither tmux nor the fake. A path with no socket has to read
// as NoServer and not as Failed, since cmux simply not running is no error.
TEST(CmuxScanWithoutCmux, NoSocketIsNoServer) {
  support::SystemClock clock;
  const core::ScanResult result =
      scan_once(3, SocketEnvironment{"/tmp/cmx-absent/cmux.sock", std::nullopt, 0}, clock);
  EXPECT_TRUE(facts_of(result).empty());
  EXPECT_EQ(result.outcomes, std::vector<core::SocketOutcome>{outcome_on(
                                 "cmux://transport", "cmux", core::SocketResultKind::NoServer)});
  EXPECT_EQ(result.native_facts, std::nullopt);
  EXPECT_EQ(result.transport, core::Transport::Cmux);
}

struct HealthScan {
  const char* why;
  std::optional<Json> listed;  // workspace A's health surfaces; none: the fake's own
  bool a_dead;
  bool b_dead;
};

TEST_F(CmuxScan, HealthMarksTheSurfacesCmuxNoLongerHas) {
  // The entries say in_window false, yet the cases below expect listed surfaces to count as live:
  // being in the list decides, not being shown in a window.
  auto entry = [](std::string id) {
    return Json{{"id", std::move(id)}, {"type", "terminal"}, {"in_window", false}};
  };
  auto upper = [](std::string id) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
  };
  const HealthScan cases[] = {
      {"both listed", std::nullopt, false, false},
      {"listed in upper case", Json::array({entry(upper(kSurfaceA)), entry(upper(kSurfaceB))}),
       false, false},
      {"only A listed", Json::array({entry(kSurfaceA)}), false, true},
      {"an empty list", Json::array(), true, true},
      // A repeated id makes the answer unusable, so nothing is marked.
      {"A twice, differing in case", Json::array({entry(kSurfaceA), entry(upper(kSurfaceA))}),
       false, false},
  };
  for (const auto& c : cases) {
    Json scenario = {{"windows", two_workspaces()}};
    // Replaces the health answer of workspace A alone. Surface C lives in workspace B, so it must
    // stay alive in every case, even when A's list is empty.
    if (c.listed) scenario["health"] = {{kWorkspaceA, *c.listed}};
    const auto facts = facts_of(scan(scenario));
    // Dead surfaces are marked and not removed, so the count stays at three and the positions 0, 1
    // and 2 keep meaning A, B and C.
    ASSERT_EQ(facts.size(), 3u) << c.why;
    EXPECT_EQ(facts[0].pane_dead, c.a_dead) << c.why;
    EXPECT_EQ(facts[1].pane_dead, c.b_dead) << c.why;
    EXPECT_FALSE(facts[2].pane_dead) << c.why << ": another workspace";
  }
}

TEST_F(CmuxScan, ARestartedCmuxIsANewGenerationForTheSameSurface) {
  // The facts are dropped on purpose: this scan is run for what it leaves in the remembered
  // targets, which the next lines read.
  scan({{"windows", two_workspaces()}});
  const AppGeneration first{static_cast<std::uint32_t>(*cmux_->pid()), started_at(*cmux_->pid())};
  // The value is wrapped twice because the lookup has two levels. An empty outer optional means
  // the surface is not remembered at all, as the last check of this test shows for an id no scan
  // has reported.
  EXPECT_EQ(remembered_generation(kSurfaceC), std::optional<std::optional<AppGeneration>>(first));
  // start() ends the running server before it spawns another, so the surfaces stay the same while
  // the process behind them changes.
  ASSERT_TRUE(cmux_->start());
  const auto facts = facts_of(scan({{"windows", two_workspaces()}}));
  const AppGeneration second{static_cast<std::uint32_t>(*cmux_->pid()), started_at(*cmux_->pid())};
  // If both generations were equal, the checks after this one would also pass with a stale memory.
  ASSERT_NE(first, second);
  EXPECT_EQ(remembered_generation(kSurfaceC), std::optional<std::optional<AppGeneration>>(second));
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[2].instance, (core::ServerInstanceId{second.first, second.second}));
  EXPECT_EQ(remembered_generation("3f3f3f3f-0000-4000-8000-00000000003f"), std::nullopt);
}

TEST_F(CmuxScan, TheLaneAnswersItsOwnTransportWithAFreshEnvironment) {
  cmux_->write_scenario({{"windows", two_workspaces()}});
  auto queue = std::make_shared<support::BoundedQueue<core::ScanRequest>>(8);
  std::uint64_t token = 0;
  // The foreign request goes first, so the lane has to get past it to answer its own. The counters
  // give Ghostty token 1, revision 41, epoch 71 and cmux token 2, revision 42, epoch 72, which are
  // the numbers checked at the end.
  for (core::Transport transport : {core::Transport::Ghostty, core::Transport::Cmux}) {
    core::ScanRequest request;
    request.transport = transport;
    request.token = ++token;
    request.revision = 40 + token;
    request.epoch = 70 + token;
    ASSERT_TRUE(queue->send(std::move(request)));
  }
  // Closing comes before the lane runs because run_adapter works on this thread and has to return.
  // Requests already queued are still delivered after the close.
  queue->close();
  ScriptedCore core;
  int environments = 0;
  ::testing::internal::CaptureStderr();
  run_adapter(router::LaneReceiver<core::ScanRequest>(queue), core.handle(),
              std::make_shared<support::SystemClock>(), [&] {
                ++environments;
                return cmux_->environment();
              });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: the cmux adapter was handed a Ghostty scan request and did not answer it\n");
  // The environment is asked for once, for the cmux request; the Ghostty one is turned away before
  // it is needed.
  EXPECT_EQ(environments, 1);
  ASSERT_TRUE(core.wait_until([](const auto& seen) { return !seen.scans.empty(); }, 20s));
  const auto seen = core.seen();
  ASSERT_EQ(seen.scans.size(), 1u);
  EXPECT_EQ(seen.scans[0].token, 2u);
  EXPECT_EQ(seen.scans[0].revision, 42u);
  EXPECT_EQ(seen.scans[0].result.epoch, 72u);
  EXPECT_EQ(facts_of(seen.scans[0].result).size(), 3u);
}

// The act requests reach the surface's pane, so the act lanes can be tested on it.
TEST_F(CmuxScan, PastesKeysFocusAndScreenTextReachThePane) {
  cmux_->write_scenario({{"windows", two_workspaces()}});
  // The deadline is one fixed point in time that all the calls below share, so the whole exchange,
  // polling included, has ten seconds and not ten for each request.
  const EndpointCall call{cmux_->socket_path(), cmux_->pid(), Deadline::clock::now() + 10s};
  // The paste carries no submit key, so the text waits on the line until the separate enter
  // request below sends it to cat.
  auto pasted = round_trip_on(
      call, "terminal.paste",
      nlohmann::json{{"submit_key", "none"}, {"surface_id", kSurfaceA}, {"text", "hello cmux"}});
  ASSERT_TRUE(pasted) << pasted.error().debug();
  ASSERT_TRUE(ok_result_for(pasted->text, kSurfaceA, "terminal.paste"));
  auto entered = round_trip_on(call, "surface.send_key",
                               nlohmann::json{{"key", "enter"}, {"surface_id", kSurfaceA}});
  ASSERT_TRUE(entered && ok_result_for(entered->text, kSurfaceA, "surface.send_key"));
  // cat echoes the line once typed and once more after Enter.
  std::string screen;
  // The pane's output arrives some time after the replies, so the screen is polled, up to 200
  // times with 50 ms between reads.
  for (int i = 0; i < 200; ++i) {
    auto read = round_trip_on(call, "surface.read_text", surface_params(kSurfaceA));
    ASSERT_TRUE(read) << read.error().debug();
    screen = ok_result_for(read->text, kSurfaceA, "surface.read_text")->at("text");
    if (screen.find("hello cmux\nhello cmux") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(screen.find("hello cmux\nhello cmux"), std::string::npos) << screen;
  // Focus goes to C although the typing went to A, and it is checked twice: in what the fake
  // recorded and in the active surface of the next tree.
  auto focused = round_trip_on(call, "surface.focus", surface_params(kSurfaceC));
  ASSERT_TRUE(focused && ok_result_for(focused->text, kSurfaceC, "surface.focus"));
  EXPECT_EQ(cmux_->focused(), kSurfaceC);
  auto tree = round_trip_on(call, "system.tree", nlohmann::json::object());
  ASSERT_TRUE(tree);
  EXPECT_EQ(ok_result(tree->text)->at(support::Json::json_pointer("/active/surface_id")),
            kSurfaceC);
}

}  // namespace
}  // namespace tarnwick::transports::cmux
