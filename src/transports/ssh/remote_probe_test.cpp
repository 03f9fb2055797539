/*
 * Tests the cutting of pane addresses and the remote probe, without any ssh: a fake runner replays
 * one fixed reply and keeps the arguments it was given. The default probe output and the default
 * input agree with each other, so a test changes one side and checks how the reading changes.
 * Refusals are shown by a list of runs that stays empty.
 */
#include "src/transports/ssh/remote_probe.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "src/transports/ssh/fake_ssh_runner.hpp"
#include "src/transports/ssh/remote_pane_address.hpp"
#include "src/transports/ssh/remote_tmux_scripts.hpp"

namespace tarnwick::transports::ssh {
namespace {

using namespace std::chrono_literals;
using core::ForegroundReading;
using core::ProbeReading;
using testing::exited;
using testing::Reply;

TEST(RemotePaneAddress, CutsTheIdAtItsLastColon) {
  using core::Transport;
  struct Case {
    Transport transport;
    std::string id;
    std::optional<RemotePaneAddress> want;
  };
  // In "sshTmux:lab:2:%3" the prefix goes first, and the last colon of "lab:2:%3" then gives
  // "lab:2" and "%3". "sshTmux:devbox" leaves "devbox" with no colon to cut at. The last row has a
  // well-formed id, so only its transport rules it out.
  const std::vector<Case> cases = {
      {Transport::SshTmux, "sshTmux:devbox:%12", RemotePaneAddress{"devbox", "%12"}},
      {Transport::SshTmux, "sshTmux:lab:2:%3", RemotePaneAddress{"lab:2", "%3"}},
      {Transport::SshTmux, "tmux:default:%3", std::nullopt},
      {Transport::SshTmux, "sshTmux:devbox", std::nullopt},
      {Transport::Tmux, "sshTmux:devbox:%3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remote_pane_address({c.transport, c.id, 1}), c.want) << c.id;
  }
  EXPECT_TRUE(is_tmux_pane_id("%0"));
  // These cover a missing digit, a missing "%", a letter after a digit, a sign, and the empty
  // text.
  for (std::string_view bad : {"%", "3", "%3a", "%-3", ""}) EXPECT_FALSE(is_tmux_pane_id(bad));
}

// The probe script's output for a pane: RS, the fourteen fields, a line feed, the
// section marker and the ps rows.
std::string probe_output(const std::string& bracket = "1", const std::string& pid = "4242",
                         const std::string& ps = "  700   700   700 S+   claude\n") {
  // The last two fields are the server's identity, which the probe compares with the request's
  // server_instance; the default pid 4242 and 1700000000 match input_for.
  const std::vector<std::string> fields = {"%3",         "0",   "0", "claude",    "1",
                                           bracket,      "5",   "7", "80",        "0",
                                           "/dev/pts/4", "700", pid, "1700000000"};
  std::string line;
  for (const auto& field : fields) {
    // The first field is never empty, so testing the line is enough to place separators. An empty
    // bracket value still gets its own, leaving two side by side and the count at fourteen.
    if (!line.empty()) line += core::kTmuxRowSeparator;
    line += field;
  }
  return std::string(1, kRecordSeparator) + line + "\n" + std::string(kSectionMarker) + ps;
}

// Answers every run with one reply and remembers the runs.
struct ProbeRuns {
  explicit ProbeRuns(Reply reply) : reply(std::move(reply)) {}
  Reply reply;
  std::vector<std::vector<std::string>> calls;

  SshInputRunner runner() {
    // The lambda holds this, so the ProbeRuns object must outlive the runner made from it.
    return [this](const std::vector<std::string>& args, std::string_view input,
                  std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel) {
      // The script takes nothing on standard input, the request's 5 s must arrive unchanged, and
      // the cancel flag must be passed so that a run can be stopped.
      EXPECT_EQ(input, "");
      EXPECT_EQ(timeout, 5s);
      EXPECT_NE(cancel, nullptr);
      calls.push_back(args);
      return exec::Bounded(reply);
    };
  }
};

RemoteProbeInput input_for(std::string alias = "devbox", std::string pane = "%3") {
  return RemoteProbeInput{std::move(alias),
                          std::move(pane),
                          "claude",
                          core::ServerInstanceId{4242, 1700000000},
                          false,
                          5s};
}

// Null both when the reading is a server mismatch, which is not a ProbeReading, and when a
// ProbeReading holds no observation.
const core::PaneObservation* observed(const RemoteProbeResult& result) {
  const auto* reading = std::get_if<ProbeReading>(&result.reading);
  return reading ? reading->observation() : nullptr;
}

// Both halves must hold: the pane unavailable and the foreground unknown.
bool absent(const RemoteProbeResult& result) {
  return result.reading == RemoteProbeReading{ProbeReading{ProbeReading::Unavailable{false}}} &&
         result.foreground == ForegroundReading::Unknown;
}

TEST(RemoteProbe, ReadsThePaneAndItsForegroundFromOneRun) {
  support::SystemClock clock;
  auto masters = SshMasters::create();
  ProbeRuns runs(exited(0, probe_output()));
  // Taken before the run, to show that observed_at comes from the same clock and is not earlier
  // than the call.
  auto before = clock.monotonic_now();
  auto result = probe_remote_pane(input_for(), std::nullopt, *masters, runs.runner(), clock);

  ASSERT_NE(observed(result), nullptr);
  EXPECT_EQ(observed(result)->tty, "/dev/pts/4");
  EXPECT_TRUE(observed(result)->bracketed_paste);
  EXPECT_EQ(result.foreground, ForegroundReading::Matches);
  EXPECT_GE(result.observed_at, before);
  EXPECT_EQ(probe_log_word(result.reading), "observed");

  ASSERT_EQ(runs.calls.size(), 1u);
  const auto& args = runs.calls[0];
  // The script, then "tarnwick" as $0 and the pane id as $1.
  ASSERT_GE(args.size(), 3u);
  // The script is searched for inside the argument, not compared with it, because the argument may
  // hold more than the script. Counting from the end keeps the test independent of the ssh options
  // in front.
  EXPECT_NE(args[args.size() - 3].find(probe_script()), std::string::npos);
  EXPECT_EQ(args[args.size() - 2], "tarnwick");
  EXPECT_EQ(args.back(), "%3");
  // The probe's guard has been released, so no run is still counted.
  EXPECT_EQ(masters->in_flight(), 0u);
}

TEST(RemoteProbe, ReadingsByOutputAndRequest) {
  struct Case {
    std::string name;
    Reply reply;
    bool bracket_capable = false;
    std::optional<core::ServerInstanceId> server = core::ServerInstanceId{4242, 1700000000};
    std::string word;
    ForegroundReading foreground = ForegroundReading::Unknown;
  };
  // Rows that give no foreground expect Unknown. Pid 4243 against the expected 4242 is a mismatch
  // even though the pane line is complete. An empty flag is accepted or refuted by bracket_capable
  // alone. The row with exit 255 carries a full probe output, which shows that the exit code is
  // judged before the text.
  const std::vector<Case> cases = {
      {"ps failed after the pane line", exited(5, probe_output("1", "4242", "")), false,
       core::ServerInstanceId{4242, 1700000000}, "observed"},
      {"empty flag, tmux without the flag", exited(0, probe_output("")), false,
       core::ServerInstanceId{4242, 1700000000}, "observed", ForegroundReading::Matches},
      {"empty flag, tmux with the flag", exited(0, probe_output("")), true,
       core::ServerInstanceId{4242, 1700000000}, "refuted"},
      {"another server process", exited(0, probe_output("1", "4243")), false,
       core::ServerInstanceId{4242, 1700000000}, "serverInstanceMismatch"},
      {"no server seen by the scan", exited(0, probe_output()), false, std::nullopt,
       "serverInstanceMismatch"},
      {"server identity does not parse", exited(0, probe_output("1", "x")), false,
       core::ServerInstanceId{4242, 1700000000}, "serverInstanceMismatch"},
      {"display-message failed", exited(4), false, core::ServerInstanceId{4242, 1700000000},
       "unavailable"},
      {"no pane line", exited(0, "text without the record separator\n"), false,
       core::ServerInstanceId{4242, 1700000000}, "unavailable"},
      {"ssh failed", exited(255, probe_output(), "Connection closed by 10.0.0.1"), false,
       core::ServerInstanceId{4242, 1700000000}, "unavailable"},
      {"timed out", testing::timed_out(), false, core::ServerInstanceId{4242, 1700000000},
       "unavailable"},
  };
  support::SystemClock clock;
  for (const auto& c : cases) {
    // New masters and a new runner for each row, so no row depends on an earlier one.
    auto masters = SshMasters::create();
    ProbeRuns runs(c.reply);
    auto input = input_for();
    input.bracket_capable = c.bracket_capable;
    input.server_instance = c.server;
    auto result = probe_remote_pane(input, std::nullopt, *masters, runs.runner(), clock);
    EXPECT_EQ(probe_log_word(result.reading), c.word) << c.name;
    EXPECT_EQ(result.foreground, c.foreground) << c.name;
  }
}

TEST(RemoteProbe, UsesNoServerFieldsAsPaneFields) {
  // Fewer than two separators: the whole pane line goes to the reader as it came.
  support::SystemClock clock;
  auto masters = SshMasters::create();
  // "%3" after the record separator has no field separator, so it counts as one field and gives
  // FieldCount{1}, not a server mismatch.
  ProbeRuns runs(exited(0, "\x1e%3\n"));
  auto result = probe_remote_pane(input_for(), std::nullopt, *masters, runs.runner(), clock);
  EXPECT_EQ(
      result.reading,
      RemoteProbeReading{ProbeReading{ProbeReading::Invalid{{core::ProbeFault::FieldCount{1}}}}});
}

TEST(RemoteProbe, RefusesWithoutContactingTheHost) {
  support::SystemClock clock;
  struct Case {
    std::string alias;
    std::string pane;
  };
  // The first two rows break the pane id, the rest the alias. ssh would take an alias beginning
  // with "-o" as an option.
  for (const auto& c : std::vector<Case>{{"devbox", "%"},
                                         {"devbox", "3"},
                                         {"-oProxyCommand=touch", "%3"},
                                         {"dev box", "%3"},
                                         {"", "%3"}}) {
    auto masters = SshMasters::create();
    // The reply would read as a good observation, so an absent result can only come from a
    // refusal.
    ProbeRuns runs(exited(0, probe_output()));
    auto result =
        probe_remote_pane(input_for(c.alias, c.pane), std::nullopt, *masters, runs.runner(), clock);
    EXPECT_TRUE(absent(result)) << c.alias << " " << c.pane;
    EXPECT_TRUE(runs.calls.empty()) << c.alias << " " << c.pane;
  }

  auto masters = SshMasters::create();
  // Teardown is given a runner of its own, answered here with success, so its calls do not appear
  // in runs.
  masters->teardown([](const std::vector<std::string>&, std::chrono::nanoseconds) {
    return exec::Bounded(exited(0));
  });
  ProbeRuns runs(exited(0, probe_output()));
  // The alias and pane are valid this time, which leaves the teardown as the only ground for
  // refusing.
  EXPECT_TRUE(absent(probe_remote_pane(input_for(), std::nullopt, *masters, runs.runner(), clock)));
  EXPECT_TRUE(runs.calls.empty());
}

}  // namespace
}  // namespace tarnwick::transports::ssh
