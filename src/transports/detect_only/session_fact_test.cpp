// The detect-only lane's choices over a process table: one agent per terminal, its
// host, its fact, and the answers of a scan whose ps fails.
#include "src/transports/detect_only/session_fact.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "src/transports/detect_only/classify_host.hpp"
#include "src/transports/detect_only/scan_lane.hpp"
#include "src/transports/detect_only/scan_once.hpp"
#include "src/transports/tmux/fake_runner.hpp"
#include "support/clock.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"

namespace tarnwick::transports::detect_only {
namespace {

// Reads from tables the test fills; unknown pids give nothing.
class TableReads final : public ProcessReads {
 public:
  // Each map is keyed by pid, and a test fills in just the pids it cares about. Leaving a pid out
  // is how a test says that nothing could be read of that process.
  std::map<std::uint32_t, AppIdentity> applications;
  std::map<std::uint32_t, std::uint64_t> starts;
  std::map<std::uint32_t, std::string> cwds;

  std::optional<AppIdentity> application(std::uint32_t pid) override {
    auto found = applications.find(pid);
    // The found value is wrapped in std::optional so that both branches of the conditional share
    // one type; a bare value beside std::nullopt would not compile.
    return found == applications.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<std::uint64_t> start_epoch_secs(std::uint32_t pid) override {
    auto found = starts.find(pid);
    return found == starts.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<std::string> cwd(std::uint32_t pid) override {
    auto found = cwds.find(pid);
    return found == cwds.end() ? std::nullopt : std::optional(found->second);
  }
};

agents::ProcessTree ps_table(std::string_view lines) {
  return agents::ProcessTree::parse_ps_output(lines);
}

// Keeps just the pid of each choice, so that a case can state its whole expected answer as a small
// map. Comparing whole maps also catches a device that should not be listed: an empty expected map
// fails on any entry.
std::map<std::string, std::uint32_t> chosen_pids(const agents::ProcessTree& table) {
  std::map<std::string, std::uint32_t> pids;
  for (const auto& [tty, agent] : choose_agent_rows(table)) pids[tty] = agent.row.pid;
  return pids;
}

TEST(DetectOnlyChoice, OneAgentPerTerminalTheForegroundOneThenTheOldest) {
  struct Case {
    const char* table;
    std::map<std::string, std::uint32_t> chosen;
    const char* why;
  };
  // The first two rows hold the same two processes in opposite order: keeping the first row seen
  // would fail the first, keeping the last would fail the second. The rows without a foreground
  // process list pid 700 first, so the answer 500 has to come from comparing pids and not from the
  // order of the lines.
  const Case cases[] = {
      {"500 1 500 S ttys003 claude\n700 1 700 S+ ttys003 claude\n",
       {{"ttys003", 700}},
       "the foreground process wins over an older one"},
      {"700 1 700 S+ ttys003 claude\n500 1 500 S ttys003 claude\n",
       {{"ttys003", 700}},
       "whatever the table's order"},
      {"700 1 700 R ttys003 claude\n500 1 500 S ttys003 claude\n",
       {{"ttys003", 500}},
       "neither in front: the smaller pid"},
      {"700 1 700 - ttys003 claude\n500 1 500 - ttys003 claude\n",
       {{"ttys003", 500}},
       "no stat counts as not in front"},
      {"500 1 500 S+ ?? codex\n", {}, "no controlling terminal, not listed"},
      {"500 1 500 S+ ttys003 /bin/zsh\n", {}, "not an agent"},
      {"600 1 600 S+ ttys010 opencode\n601 1 601 S+ ttys002 grok\n",
       {{"ttys002", 601}, {"ttys010", 600}},
       "one per terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(chosen_pids(ps_table(c.table)), c.chosen);
  }
}

// Each case climbs from pid 900 through the parent pids. In the iTerm2 case the walk goes from 900
// to the shell 200, which decides nothing, and on to 100, whose command line alone names the host,
// since no application is entered for it. In the helper case 60 is a known application, yet the
// walk goes on to 50.
TEST(DetectOnlyHostWalk, TheFirstMarkerOrAcceptedApplicationAboveTheAgentHostsIt) {
  struct Case {
    const char* table;  // the agent is pid 900
    std::map<std::uint32_t, AppIdentity> applications;
    Host host;
    const char* why;
  };
  // The last field is the bundle path. Leaving it empty shows that an application is accepted as
  // host without one.
  const AppIdentity konsole{"org.kde.konsole", "Konsole", std::nullopt};
  // The last four rows have no host to find, so the walk has to end by itself. Pid 300 names
  // itself as parent and would keep an unbounded walk going for ever; 4294967295 is 2^32 - 1,
  // above the largest signed 32-bit value 2147483647, and must not be turned into some other pid.
  const Case cases[] = {
      {"100 1 100 S+ ttys003 /usr/local/bin/tmux attach\n900 100 900 S+ ttys003 claude\n",
       {},
       {"tmux", "tmux"},
       "a tmux client right above"},
      {"100 1 100 S ?? /opt/x/iTermServer-1 arg\n200 100 200 S ttys003 -zsh\n"
       "900 200 900 S+ ttys003 claude\n",
       {},
       {"com.googlecode.iterm2", "iTerm2"},
       "an iTerm2 session server two steps up"},
      {"50 1 50 S ?? konsole\n200 50 200 S pts/1 bash\n900 200 900 S+ pts/1 claude\n",
       {{50, konsole}},
       {"org.kde.konsole", "Konsole"},
       "a running application"},
      {"50 1 50 S ?? konsole\n60 50 60 S ?? helper\n900 60 900 S+ pts/1 claude\n",
       {{50, konsole}, {60, {"org.kde.konsole.helper", "Helper", std::nullopt}}},
       {"org.kde.konsole", "Konsole"},
       "a helper is passed over"},
      {"200 1 200 S pts/1 bash\n900 200 900 S+ pts/1 claude\n",
       {},
       Host::unknown(),
       "the walk ends at the launcher"},
      {"900 4444 900 S+ pts/1 claude\n", {}, Host::unknown(), "the parent has no row"},
      {"300 300 300 S ?? loop\n900 300 900 S+ pts/1 claude\n",
       {},
       Host::unknown(),
       "a process that is its own parent"},
      {"900 4294967295 900 S+ pts/1 claude\n",
       {},
       Host::unknown(),
       "a parent beyond a signed 32-bit pid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const agents::ProcessTree table = ps_table(c.table);
    TableReads reads;
    reads.applications = c.applications;
    // The row must exist before at(900) is called, which would throw otherwise. This also proves
    // that the odd parent values above were parsed and not dropped with their line.
    ASSERT_TRUE(table.rows.contains(900));
    EXPECT_EQ(classify_host(table, table.rows.at(900), reads), c.host);
  }
}

// Builds a chain in which each pid's parent is the next pid: 900, 1000, 1001 and so on up to 1029.
// Pid 1000 is one step up, so 1020 is step 21. The chain goes on beyond 1020, so the unknown host
// comes from the limit on steps and not from a missing parent row.
TEST(DetectOnlyHostWalk, AnApplicationTooFarUpIsNotReached) {
  std::string chain;
  for (std::uint32_t pid = 1000; pid < 1030; ++pid) {
    chain += std::to_string(pid) + " " + std::to_string(pid + 1) + " 1 S pts/1 sh\n";
  }
  chain += "900 1000 900 S+ pts/1 claude\n";
  const agents::ProcessTree table = ps_table(chain);
  TableReads reads;
  reads.applications[1020] = AppIdentity{"far.away", "Far", std::nullopt};  // 21 steps up
  EXPECT_EQ(classify_host(table, table.rows.at(900), reads), Host::unknown());
}

TEST(DetectOnlyFacts, AFactCarriesTheDeviceTheHostAndTheAgent) {
  // Pid 100 is on ttys003 too, is in the foreground and has the smaller pid, but it is no agent:
  // it does not compete with 900 and serves only as its host. Pid 901 has a parent without a row,
  // which leaves its host unknown.
  const agents::ProcessTree table = ps_table(
      "100 1 100 S+ ttys003 /usr/local/bin/tmux attach\n"
      "900 100 900 S+ ttys003 /home/u/.local/bin/claude --resume x\n"
      "901 1 901 S+ ttys001 codex\n");
  TableReads reads;
  // Only 900 gets a start time and a folder; 901 is left out of both maps to show the fallbacks.
  reads.starts[900] = 1700000000;
  reads.cwds[900] = "/home/u/project";
  const auto facts = observe(choose_agent_rows(table), table, reads);
  ASSERT_EQ(facts.size(), 2u);

  // ttys001 sorts first; nothing is known of its process.
  EXPECT_EQ(facts[0].id, "ttys001");
  // An instance needs both the pid and the start time. The pid 901 is known here, but without a
  // start time no instance is given.
  EXPECT_EQ(facts[0].instance, std::nullopt);
  // An unread folder is reported as an empty string, not as an absent value.
  EXPECT_EQ(facts[0].cwd, "");
  EXPECT_EQ(facts[0].title, "Unknown terminal");
  EXPECT_EQ(facts[0].socket.path, "detect-only://ttys001");
  EXPECT_EQ(facts[0].socket.label, "unknown");

  // Compared as a whole value, so fields not set here are expected to keep their defaults. The
  // command "claude" is the last path component of the row's command, with the arguments dropped.
  core::SessionFact expected;
  expected.instance = core::ServerInstanceId{900, 1700000000};
  expected.id = "ttys003";
  expected.title = "tmux";
  expected.current_command = "claude";
  expected.cwd = "/home/u/project";
  expected.socket = core::SocketRef::with_container_label("detect-only://ttys003", "tmux");
  expected.tty = "ttys003";
  expected.pid = 900;
  // The process table tells which agent runs but not what it is doing, so the status stays
  // Unknown.
  expected.agent =
      core::AgentFact{false, core::AgentKind::ClaudeCode, core::AgentStatus::Unknown, 0};
  EXPECT_EQ(facts[1], expected);
  EXPECT_EQ(facts[0].agent.kind, core::AgentKind::Codex);
}

TEST(DetectOnlyLiveReads, AnApplicationIsReadFromTheRunningApplications) {
  auto applications = std::make_shared<platform::InProcessApplications>();
  platform::RunningApplication konsole;
  konsole.pid = 50;
  konsole.bundle_identifier = "org.kde.konsole";
  konsole.localized_name = "Konsole";
  konsole.bundle_path = "/usr/share/konsole";
  applications->add(konsole);
  platform::RunningApplication daemon;
  daemon.pid = 51;
  daemon.bundle_identifier = "org.x.daemon";
  daemon.activation_policy = platform::ActivationPolicy::Prohibited;
  applications->add(daemon);
  // The second argument can be null here because the test calls application() alone.
  LiveReads reads(applications, nullptr);

  EXPECT_EQ(reads.application(50),
            (AppIdentity{"org.kde.konsole", "Konsole", "/usr/share/konsole"}));
  EXPECT_EQ(reads.application(51), std::nullopt);           // background only
  EXPECT_EQ(reads.application(52), std::nullopt);           // no application
  // 0x80000032 is 2^31 + 50. Dropping the top bit would give 50 and wrongly find Konsole; read as
  // a signed 32-bit number it is negative.
  EXPECT_EQ(reads.application(0x80000032u), std::nullopt);  // beyond i32, not pid 50
}

// A probe that returns nothing and one whose text holds no usable row must be indistinguishable in
// the log and in the result.
TEST(DetectOnlyScan, ATableWithoutRowsIsOneLineAndOneOutcome) {
  struct Case {
    const char* why;
    std::optional<std::string> lines;
  };
  const Case cases[] = {
      {"the table could not be read", std::nullopt},
      {"nothing in it reads", "garbage\n"},
  };
  const support::SystemClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TableReads reads;
    ::testing::internal::CaptureStderr();
    const core::ScanResult result =
        scan_once(7, agents::ProcessProbe{[&c] { return c.lines; }}, reads, clock);
    // Taking the captured text also ends the capture. It comes before the ASSERT below, which may
    // leave the test early, because GoogleTest allows one stderr capture at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tarnwick: the DetectOnly lane could not read the process table: NoParsableRows\n");
    ASSERT_EQ(result.outcomes.size(), 1u);
    // The failure is told as one failed outcome under a made-up socket name, while result.failure
    // stays empty: the scan itself did complete. A scan that throws is reported the other way
    // round, as the lane test below shows.
    EXPECT_EQ(result.outcomes[0].socket.path, "detect-only://process-table");
    EXPECT_EQ(result.outcomes[0].socket.label, "process-table");
    EXPECT_EQ(result.outcomes[0].result, core::SocketResultKind::Failed);
    EXPECT_EQ(result.outcomes[0].detail, "NoParsableRows");
    EXPECT_TRUE(std::get<std::vector<core::SessionFact>>(result.sessions).empty());
    EXPECT_EQ(result.socket_count, 1u);
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(result.epoch, 7u);
    EXPECT_EQ(result.transport, core::Transport::DetectOnly);
  }
}

// Gives a lane its complete input in advance. Nothing reads the queue while it is filled, so
// `kinds` must fit its capacity of eight.
router::LaneReceiver<core::ScanRequest> detect_only_requests(std::vector<core::Transport> kinds) {
  auto queue = std::make_shared<support::BoundedQueue<core::ScanRequest>>(8);
  std::uint64_t token = 0;
  for (core::Transport transport : kinds) {
    core::ScanRequest request;
    request.transport = transport;
    // Tokens count from 1 and epochs from 21, so the second request has token 2 and epoch 22, by
    // which a test can tell whose answer it sees.
    request.token = ++token;
    request.epoch = 20 + token;
    request.unit_budget = std::chrono::milliseconds(1);  // not the lane's to use
    EXPECT_TRUE(queue->send(std::move(request)));
  }
  // Closing the queue marks the end of the input, so that run_adapter, called on the test's own
  // thread, can return once the requests are used up.
  queue->close();
  return router::LaneReceiver<core::ScanRequest>(queue);
}

TEST(DetectOnlyLane, ALostJobIsOneFixedLineAndTheNeutralAnswer) {
  testing::ScriptedCore core;
  int reads_of_table = 0;
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit the probe.
  agents::ProcessProbe broken{[&]() -> std::optional<std::string> {
    ++reads_of_table;
    throw std::runtime_error("broken");
  }};
  ::testing::internal::CaptureStderr();
  run_adapter(detect_only_requests({core::Transport::Cmux, core::Transport::DetectOnly}),
              core.handle(), std::make_shared<support::SystemClock>(), broken,
              std::make_unique<TableReads>());
  // The text of the exception, "broken", must not appear: the line for a lost scan is the same
  // whatever was thrown.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: the DetectOnly adapter was handed a Cmux scan request and did not answer "
            "it\n"
            "tarnwick: a DetectOnly scan did not complete\n");
  // One read for two requests: the Cmux request was turned away before the table was touched.
  EXPECT_EQ(reads_of_table, 1);
  // The core may record the report only after run_adapter has returned, hence the wait with a
  // limit.
  ASSERT_TRUE(core.wait_until([](const auto& seen) { return !seen.scans.empty(); },
                              std::chrono::seconds(10)));
  const auto seen = core.seen();  // a copy: the result below points into it
  const core::ScanResult& result = seen.scans.at(0).result;
  EXPECT_EQ(result.failure, core::ScanFailure::AdapterUnresponsive);
  // Epoch 22 belongs to the second request, so the first answer recorded is not one for the Cmux
  // request.
  EXPECT_EQ(result.epoch, 22u);
  EXPECT_EQ(result.transport, core::Transport::DetectOnly);
}

TEST(DetectOnlyLane, AReportTheCoreDoesNotTakeEndsTheLaneSilently) {
  testing::ScriptedCore core;
  // Closed before the lane starts, so the very first report is refused.
  core.close_queue();
  int reads_of_table = 0;
  agents::ProcessProbe table{[&]() -> std::optional<std::string> {
    ++reads_of_table;
    // A row that parses keeps the scan from logging a table failure; the empty stderr checked
    // below therefore speaks for the refused report alone.
    return "1 0 1 S ?? init\n";
  }};
  ::testing::internal::CaptureStderr();
  run_adapter(detect_only_requests({core::Transport::DetectOnly, core::Transport::DetectOnly}),
              core.handle(), std::make_shared<support::SystemClock>(), table,
              std::make_unique<TableReads>());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reads_of_table, 1);  // the second request was never taken
}

}  // namespace
}  // namespace tarnwick::transports::detect_only
