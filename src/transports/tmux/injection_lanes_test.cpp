// The tmux act and probe lanes against a fake tmux and a recording core.
#include "src/transports/tmux/injection_lanes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "platform/bridge_accessibility.hpp"
#include "src/transports/tmux/fake_runner.hpp"
#include "src/transports/tmux/probe_job.hpp"

namespace tarnwick::transports::tmux {
namespace {

using namespace std::chrono_literals;
using Outcome = core::InjectionOutcome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kSocket = "/tmp/tmux-501/work";

// Records what the lanes send; answers as set.
struct RecordingCore {
  std::vector<core::ActReport> acts;
  std::vector<std::pair<core::ProbeReading, core::ForegroundReading>> probes;
  std::vector<std::uint64_t> probe_numbers;
  // When each reported probe saw the pane, and when it finished.
  std::vector<std::pair<support::MonotonicInstant, support::MonotonicInstant>> probe_instants;
  std::vector<core::PermissionRequirement> tickets;
  bool answers = true;
  bool alive = true;
  core::PermissionState iterm2 = core::PermissionState::NotDetermined;

  InjectionCore port() {
    return InjectionCore{
        [this](core::ActReport report, support::Iso8601Instant, support::MonotonicInstant) {
          acts.push_back(std::move(report));
          return answers;
        },
        [this](core::ProbeReading reading, core::ForegroundReading foreground,
               support::MonotonicInstant observed_at, support::MonotonicInstant finished_at,
               support::Iso8601Instant, std::uint64_t probe) {
          probes.emplace_back(std::move(reading), foreground);
          probe_numbers.push_back(probe);
          probe_instants.emplace_back(observed_at, finished_at);
          return answers;
        },
        [this]() -> std::optional<core::AppSnapshot> {
          if (!alive) return std::nullopt;
          core::AppSnapshot snapshot;
          snapshot.permissions.get(core::PermissionRequirement::Iterm2Automation).state = iterm2;
          return snapshot;
        },
        [this](core::PermissionRequirement requirement) { tickets.push_back(requirement); }};
  }
};

class Lanes : public ::testing::Test {
 protected:
  Lanes() { sockets_->remember({DiscoveredSocket{core::SocketRef::from_path(kSocket)}}); }

  // Runs the act lane over these requests until the queue ends.
  void act(std::vector<core::ActRequest> requests) {
    auto queue = std::make_shared<support::BoundedQueue<core::ActRequest>>(8);
    for (auto& request : requests) ASSERT_TRUE(queue->send(std::move(request)));
    queue->close();
    run_act_adapter(router::LaneReceiver<core::ActRequest>(queue), core_.port(), clock_, sockets_,
                    injector());
  }
  // Runs the probe lane over these requests; `lane_clock` is the lane's own clock when
  // it is not the injector's.
  void probe(std::vector<core::ProbeRequest> requests,
             std::shared_ptr<const support::ClockPort> lane_clock = nullptr) {
    auto queue = std::make_shared<support::BoundedQueue<core::ProbeRequest>>(8);
    for (auto& request : requests) ASSERT_TRUE(queue->send(std::move(request)));
    queue->close();
    run_probe_adapter(router::LaneReceiver<core::ProbeRequest>(queue), core_.port(),
                      lane_clock ? lane_clock : clock_, sockets_, injector());
  }
  std::shared_ptr<const PaneInjector> injector() {
    return std::make_shared<const PaneInjector>(
        std::make_shared<const std::string>("tmux"), clock_, tmux_.runner(),
        DesktopServices{applications_, accessibility_, parent_of_, foreground_lines_},
        own_buffers_);
  }
  static core::ActRequest request(core::ActWork work, core::TransportActKind authorisation,
                                  std::string id = "tmux:work:%3", std::uint64_t token = 42) {
    core::ActRequest request;
    request.work = std::move(work);
    request.authorisation = authorisation;
    request.target.id = std::move(id);
    request.token = token;
    return request;
  }

  FakeRunner tmux_;
  RecordingCore core_;
  std::shared_ptr<OwnPasteBuffers> own_buffers_ =
      std::make_shared<OwnPasteBuffers>(platform::ProcessStart{4711, 900});
  std::shared_ptr<support::FakeClock> clock_ =
      std::make_shared<support::FakeClock>(support::WallInstant{}, 0s);
  std::shared_ptr<SocketDirectory> sockets_ = std::make_shared<SocketDirectory>();
  std::shared_ptr<platform::InProcessApplications> applications_ =
      std::make_shared<platform::InProcessApplications>();
  std::shared_ptr<platform::BridgeAccessibility> accessibility_ =
      std::make_shared<platform::BridgeAccessibility>();
  // No process table: a walk finds no parent, and a terminal carries no process until a
  // test says what is on it.
  platform::ParentProcess parent_of_ = [](std::int32_t) { return std::optional<std::int32_t>(); };
  platform::ForegroundProcessLines foreground_lines_ = [](std::uint32_t, std::string_view) {
    return std::optional<std::string>(std::string());
  };
};

TEST_F(Lanes, AuthorisationForAnotherActIsRefusedWithoutTmux) {
  ::testing::internal::CaptureStderr();
  act({request(core::FocusWork{}, core::TransportActKind::Paste)});
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(tmux_.calls(), IsEmpty());
  ASSERT_EQ(core_.acts.size(), 1u);
  EXPECT_EQ(core_.acts[0],
            (core::ActReport{std::nullopt,
                             Outcome{Outcome::Failed{"the request was refused: its authorisation "
                                                     "does not name the act it asks for"}},
                             42, core::TransportActKind::Focus}));
  EXPECT_EQ(log,
            "tarnwick: port-request-42 did not perform its focus: the request was refused: its "
            "authorisation does not name the act it asks for [outcome=Failed]\n");
  EXPECT_THAT(core_.tickets, IsEmpty());
}

TEST_F(Lanes, UndiscoveredTargetFailsForEveryAct) {
  act({request(core::EnterWork{}, core::TransportActKind::Enter, "tmux:gone:%3"),
       request(core::PasteWork{"x"}, core::TransportActKind::Paste, "iterm2:abc")});
  EXPECT_THAT(tmux_.calls(), IsEmpty());
  ASSERT_EQ(core_.acts.size(), 2u);
  for (const auto& report : core_.acts) {
    EXPECT_EQ(report.outcome,
              (Outcome{Outcome::Failed{
                  "the target session is not on any tmux server Tarnwick has discovered"}}));
  }
}

TEST_F(Lanes, LogsOnlyShortfallsAndMasksPaths) {
  auto captures = std::make_shared<int>(0);
  tmux_.on("capture-pane",
           [captures](const auto&) { return exited(0, (*captures)++ ? "$ x\n" : "$ \n"); });
  tmux_.on("send-keys", [](const auto&) {
    return exited(1, "", "error connecting to /tmp/tmux-501/work (No such file or directory)");
  });
  ::testing::internal::CaptureStderr();
  act({request(core::PasteWork{"x"}, core::TransportActKind::Paste, "tmux:work:%3", 7),
       request(core::EnterWork{}, core::TransportActKind::Enter, "tmux:work:%3", 8)});
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(core_.acts.size(), 2u);
  EXPECT_EQ(core_.acts[0].outcome, Outcome{Outcome::Performed{}});
  EXPECT_EQ(core_.acts[0].kind, core::TransportActKind::Paste);
  EXPECT_EQ(
      log,
      "tarnwick: port-request-8 did not perform its send Enter: tmux could not press Enter in "
      "the pane: exit 1: error connecting to <path> (No such file or directory) "
      "[outcome=Failed]\n");
  // The paste went through the act's own buffer.
  EXPECT_THAT(tmux_.calls()[1].args, ::testing::Contains("tarnwick-4711-900-port-request-7"));
}

// Every run numbers its acts from 0, and runs on two data folders may paste on one
// server: one run's load between the other's load and paste put its text into the
// other's pane. Each run's act loads, pastes and deletes a buffer of its own.
TEST_F(Lanes, TwoRunsPastingTheSameActNumberUseBuffersOfTheirOwn) {
  // Each paste reads the pane before (empty) and once after (the text there).
  auto captures = std::make_shared<int>(0);
  tmux_.on("capture-pane",
           [captures](const auto&) { return exited(0, (*captures)++ % 2 ? "$ x\n" : "$ \n"); });
  // The buffer each load, paste and deletion names.
  auto buffers_named = [&] {
    std::vector<std::string> names;
    for (const auto& call : tmux_.calls()) {
      const std::string command = FakeRunner::command_of(call.program, call.args);
      if (command != "load-buffer" && command != "paste-buffer" && command != "delete-buffer") {
        continue;
      }
      // The name follows "-b", among the guarded command's words when it is guarded.
      std::string words;
      for (const auto& arg : call.args) words += arg + " ";
      const auto at = words.find(" -b ") + 4;
      names.push_back(words.substr(at, words.find(' ', at) - at));
    }
    return names;
  };
  act({request(core::PasteWork{"x"}, core::TransportActKind::Paste, "tmux:work:%3", 7)});
  own_buffers_ = std::make_shared<OwnPasteBuffers>(platform::ProcessStart{5150, 1200});
  act({request(core::PasteWork{"x"}, core::TransportActKind::Paste, "tmux:work:%3", 7)});
  const std::string a = "tarnwick-4711-900-port-request-7";
  const std::string b = "tarnwick-5150-1200-port-request-7";
  EXPECT_THAT(buffers_named(), ElementsAre(a, a, a, b, b, b));
}

TEST_F(Lanes, FocusOffersConsentOnlyWhileUndecided) {
  tmux_.on("list-clients",
           [](const auto&) { return exited(0, "client|5|c|500|/dev/pts/7|$0|main\n"); });
  applications_->add({500, platform::ActivationPolicy::Regular, "iTerm2", "com.googlecode.iterm2"});
  act({request(core::FocusWork{}, core::TransportActKind::Focus)});
  ASSERT_EQ(core_.acts.size(), 1u);
  EXPECT_EQ(core_.acts[0].tmux_focus,
            (core::TmuxFocusFact{core::TmuxFocusFact::MovedClient{"/dev/pts/7"}}));
  EXPECT_THAT(core_.tickets, ElementsAre(core::PermissionRequirement::Iterm2Automation));

  core_.iterm2 = core::PermissionState::Granted;
  act({request(core::FocusWork{}, core::TransportActKind::Focus)});
  EXPECT_EQ(core_.tickets.size(), 1u);
}

TEST_F(Lanes, UnansweredReportEndsTheLaneOnlyWhenTheCoreIsGone) {
  core_.answers = false;
  ::testing::internal::CaptureStderr();
  act({request(core::EnterWork{}, core::TransportActKind::Enter),
       request(core::EnterWork{}, core::TransportActKind::Enter)});
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(core_.acts.size(), 2u);
  EXPECT_THAT(log, HasSubstr("tarnwick: a transport act report went unanswered while the core was "
                             "still running; the adapter is staying up and the drop will settle on "
                             "its deadline"));
  core_.alive = false;
  core_.acts.clear();
  act({request(core::EnterWork{}, core::TransportActKind::Enter),
       request(core::EnterWork{}, core::TransportActKind::Enter)});
  EXPECT_EQ(core_.acts.size(), 1u);
}

TEST_F(Lanes, ProbeOfUndiscoveredSessionRunsNothing) {
  core::ProbeRequest request;
  request.target.id = "tmux:gone:%3";
  request.probe = 9;
  request.budget = 100ms;
  probe({request});
  EXPECT_THAT(tmux_.calls(), IsEmpty());
  ASSERT_EQ(core_.probes.size(), 1u);
  EXPECT_EQ(core_.probes[0].first, (core::ProbeReading{core::ProbeReading::Unavailable{false}}));
  EXPECT_EQ(core_.probes[0].second, core::ForegroundReading::Unknown);
  EXPECT_THAT(core_.probe_numbers, ElementsAre(9u));
}

// Probe output of a living pane running cat, with the given bracket flag field.
std::string probe_output(const std::string& bracket) {
  return "%3|0|0|cat|1|" + bracket + "|0|0|80|0|/dev/pts/7|123\n";
}

TEST_F(Lanes, ProbeJobReadsPaneThenForegroundFromThePanesProcess) {
  std::string bracket;
  tmux_.on("display-message", [&](const auto&) { return exited(0, probe_output(bracket)); });
  std::vector<std::pair<std::uint32_t, std::string>> terminals_read;
  foreground_lines_ = [&](std::uint32_t pane_pid, std::string_view tty) {
    terminals_read.emplace_back(pane_pid, tty);
    return std::optional<std::string>("123 123 123 S+ cat\n");
  };
  ProbeJobInput input{TmuxTarget{kSocket, "%3"}, "tmux:work:%3", "cat", 100ms, false};

  ProbeJobResult result = run_probe_job(*injector(), input);
  ASSERT_NE(result.reading.observation(), nullptr);
  EXPECT_FALSE(result.reading.observation()->bracketed_paste);  // empty flag read as "0"
  EXPECT_EQ(result.foreground, core::ForegroundReading::Matches);
  auto calls = tmux_.calls();
  ASSERT_EQ(calls.size(), 1u);  // no program but tmux runs
  EXPECT_EQ(calls[0].timeout, 100ms);
  EXPECT_THAT(terminals_read,
              ElementsAre(std::pair<std::uint32_t, std::string>{123, "/dev/pts/7"}));

  // A server that reports the flag: the empty field is passed on as it came.
  input.bracket_capable = true;
  EXPECT_EQ(run_probe_job(*injector(), input).reading.observation(), nullptr);

  // A warning on standard error makes the output unusable.
  tmux_.on("display-message",
           [](const auto&) { return exited(0, probe_output("1"), "warning\n"); });
  EXPECT_EQ(run_probe_job(*injector(), input).reading,
            (core::ProbeReading{core::ProbeReading::Unavailable{false}}));
}

// A pane another server answers for than the one the session was listed from (a server
// restarted, or a new one on the socket, since the scan) is not the session the user
// picked, whatever pane it shows under that id.
TEST_F(Lanes, AProbeAnsweredByAnotherServerThanTheListedOneIsNotThatSession) {
  tmux_.on("display-message",
           [](const auto&) { return exited(0, probe_output("1") + "999 1700000000\n"); });
  struct Case {
    const char* why;
    std::optional<core::ServerInstanceId> listed;
    bool observed;
  };
  const Case cases[] = {
      {"the listed server", core::ServerInstanceId{999, 1700000000}, true},
      {"another pid", core::ServerInstanceId{4242, 1700000000}, false},
      {"the same pid, started again", core::ServerInstanceId{999, 1700000001}, false},
      {"no server listed", std::nullopt, true},
  };
  for (const Case& c : cases) {
    ProbeJobInput input{TmuxTarget{kSocket, "%3"}, "tmux:work:%3", "cat", 100ms, true, 0, c.listed};
    const core::ProbeReading reading = run_probe_job(*injector(), input).reading;
    if (c.observed) {
      EXPECT_NE(reading.observation(), nullptr) << c.why;
    } else {
      EXPECT_EQ(
          reading,
          (core::ProbeReading{core::ProbeReading::Invalid{{core::ProbeFault::ServerMismatch{}}}}))
          << c.why;
    }
  }
}

// The foreground costs a few reads of /proc and starts no program, so a pane probe that
// used the whole budget is still followed by it: without it the core could not tell
// whether the pane would read what it types.
TEST_F(Lanes, ProbeThatUsedTheBudgetStillReadsTheForeground) {
  tmux_.on("display-message", [this](const auto&) {
    clock_->advance(100ms);
    return exited(0, probe_output("1"));
  });
  foreground_lines_ = [this](std::uint32_t, std::string_view) {
    clock_->advance(1ms);
    return std::optional<std::string>("123 123 123 S+ cat\n");
  };
  auto before = clock_->monotonic_now();
  ProbeJobResult result =
      run_probe_job(*injector(), {TmuxTarget{kSocket, "%3"}, "tmux:work:%3", "cat", 100ms, true});
  EXPECT_NE(result.reading.observation(), nullptr);
  EXPECT_EQ(result.foreground, core::ForegroundReading::Matches);
  EXPECT_EQ(result.observed_at, before + 100ms);
  EXPECT_EQ(result.finished_at, before + 101ms);
  EXPECT_THAT(tmux_.commands(), ElementsAre("display-message"));
}

// The lane's clock for the next test: every reading the lane's thread makes of it, after
// the pane's readings, comes 200 ms later, as when that thread waits that long for a CPU
// before it hands the report over.
class SlowHandOverClock final : public support::ClockPort {
 public:
  explicit SlowHandOverClock(std::shared_ptr<support::FakeClock> clock)
      : clock_(std::move(clock)) {}
  support::Iso8601Instant now() const override {
    clock_->advance(200ms);
    return clock_->now();
  }
  support::MonotonicInstant monotonic_now() const override {
    clock_->advance(200ms);
    return clock_->monotonic_now();
  }

 private:
  std::shared_ptr<support::FakeClock> clock_;
};

// The core judges a tmux observation's age from when the pane answered to when the probe
// made its last reading: the time the lane's own threads take to hand the report over
// is not the pane's, and does not age it.
TEST_F(Lanes, ProbeReportSpansThePanesReadingsNotTheHandOver) {
  tmux_.on("display-message", [this](const auto&) {
    clock_->advance(30ms);
    return exited(0, probe_output("1"));
  });
  foreground_lines_ = [this](std::uint32_t, std::string_view) {
    clock_->advance(2ms);
    return std::optional<std::string>("123 123 123 S+ cat\n");
  };
  core::ProbeRequest request;
  request.target.id = "tmux:work:%3";
  request.expected_command = "cat";
  request.probe = 7;
  request.budget = 100ms;
  request.bracket_capable = true;
  const auto before = clock_->monotonic_now();
  probe({request}, std::make_shared<SlowHandOverClock>(clock_));
  ASSERT_EQ(core_.probe_instants.size(), 1u);
  EXPECT_EQ(core_.probe_instants[0].first, before + 30ms);
  EXPECT_EQ(core_.probe_instants[0].second, before + 32ms);
  EXPECT_EQ(core_.probes[0].second, core::ForegroundReading::Matches);
  EXPECT_GE(clock_->monotonic_now(), before + 232ms);  // the hand-over did take its time
}

// A probe that comes back without one of its readings says in the log which step it was
// short at, why, and what each step took of the budget, on the lane's clock; a probe
// that read both says nothing.
// A run of a table's case, given again on every call (a run owns its abandoned readers,
// so it cannot be copied as it is).
exec::Bounded replayed(const exec::Bounded& run) {
  return exec::Bounded{run.stdout, run.stderr, {}, run.elapsed, run.outcome};
}

TEST_F(Lanes, ProbeShortOfAReadingLogsTheStepAndWhatEachTook) {
  struct Case {
    std::string why;
    std::chrono::milliseconds pane_takes;
    exec::Bounded pane;
    std::chrono::milliseconds foreground_takes;
    std::optional<std::string> foreground;
    std::string log;
  };
  const std::string prefix = "tarnwick: probe 7 of pane %3 came back short at ";
  const Case cases[] = {
      {"display-message ran out", 100ms, timed_out(100ms), 0ms, "",
       prefix + "display-message: timed out after 100ms (display-message 100ms, foreground not "
                "run, budget 100ms)\n"},
      // The foreground is read all the same, and here it reads.
      {"display-message took the whole budget", 100ms, exited(0, probe_output("1")), 0ms, "", ""},
      {"the pane's terminal is gone", 70ms, exited(0, probe_output("1")), 1ms, std::nullopt,
       prefix + "foreground: the pane's terminal device is not there (display-message 70ms, "
                "foreground 1ms, budget 100ms)\n"},
      // Paths in what tmux said stay out of the log.
      {"display-message warned", 2ms,
       exited(0, probe_output("1"), "no server running on /tmp/tmux-0/work\n"), 0ms, "",
       prefix + "display-message: it wrote to standard error: no server running on <path> "
                "(display-message 2ms, foreground not run, budget 100ms)\n"},
      {"both read", 40ms, exited(0, probe_output("1")), 10ms, "123 123 123 S+ cat\n", ""},
  };
  for (const auto& c : cases) {
    tmux_.on("display-message", [&](const auto&) {
      clock_->advance(c.pane_takes);
      return replayed(c.pane);
    });
    foreground_lines_ = [&](std::uint32_t, std::string_view) {
      clock_->advance(c.foreground_takes);
      return c.foreground;
    };
    core::ProbeRequest request;
    request.target.id = "tmux:work:%3";
    request.expected_command = "cat";
    request.probe = 7;
    request.budget = 100ms;
    request.bracket_capable = true;
    ::testing::internal::CaptureStderr();
    probe({request});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log) << c.why;
  }
}

}  // namespace
}  // namespace tarnwick::transports::tmux
