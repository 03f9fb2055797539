// The lanes' readings as the core's probe reports, and the lanes' calls arriving on the
// core queue through the handle.

#include "src/transports/injection_reports.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::transports {
namespace {

using namespace std::chrono_literals;
using core::ForegroundReading;
using core::ProbeFault;
using core::ProbeReading;
using core::ProbeReport;

core::PaneObservation cat_pane() {
  core::PaneObservation observation;
  observation.pane_id = "%3";
  observation.current_command = "cat";
  observation.tty = "/dev/pts/7";
  observation.pane_pid = 4242;
  observation.session_attached = 1;
  return observation;
}

const support::MonotonicInstant kObserved{std::chrono::seconds(100)};
const support::MonotonicInstant kReported{std::chrono::seconds(100) + 20ms};

enum class Pane { Observation, ReadingFailed, PaneDead, ServerReplaced, NotRead };

Pane pane_of(const ProbeReport& report) {
  if (std::holds_alternative<core::PaneObservation>(report.pane)) return Pane::Observation;
  if (std::holds_alternative<ProbeReport::ReadingFailed>(report.pane)) return Pane::ReadingFailed;
  if (std::holds_alternative<ProbeReport::PaneDead>(report.pane)) return Pane::PaneDead;
  if (std::holds_alternative<ProbeReport::ServerReplaced>(report.pane)) {
    return Pane::ServerReplaced;
  }
  return Pane::NotRead;
}

TEST(InjectionReports, ReadingsBecomeThePaneValuesTheCoreJudges) {
  struct Case {
    const char* what;
    ssh::RemoteProbeReading reading;
    Pane expected;
  };
  const Case cases[] = {
      {"observed", ProbeReading{ProbeReading::Observed{cat_pane()}}, Pane::Observation},
      {"no output", ProbeReading{ProbeReading::Unavailable{false}}, Pane::NotRead},
      {"output not one line", ProbeReading{ProbeReading::Unavailable{true}}, Pane::ReadingFailed},
      {"another pane",
       ProbeReading{ProbeReading::Invalid{ProbeFault{ProbeFault::PaneMismatch{"%3", "%4"}}}},
       Pane::ReadingFailed},
      // The pane is there but its program has exited: the core words that apart from a
      // pane that is gone.
      {"dead pane", ProbeReading{ProbeReading::Invalid{ProbeFault{ProbeFault::PaneDead{}}}},
       Pane::PaneDead},
      {"field count", ProbeReading{ProbeReading::Invalid{ProbeFault{ProbeFault::FieldCount{11}}}},
       Pane::ReadingFailed},
      // Another server answers for the pane than the one the session was listed from, seen
      // by the host's probe or the local one: the core says the server was replaced.
      {"another tmux server", ssh::ServerInstanceMismatch{}, Pane::ServerReplaced},
      {"another local tmux server",
       ProbeReading{ProbeReading::Invalid{ProbeFault{ProbeFault::ServerMismatch{}}}},
       Pane::ServerReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeReport report =
        probe_report(c.reading, ForegroundReading::Matches, kObserved, kReported, 17);
    EXPECT_EQ(pane_of(report), c.expected);
    EXPECT_EQ(report.probe, 17u);
    EXPECT_EQ(report.observed_at, kObserved);
    EXPECT_EQ(report.reported_at, kReported);
    EXPECT_FALSE(report.native_facts.has_value());  // SSH panes report no adapter facts
    // The local form of the same reading maps alike, and a tmux lane adds no facts; a
    // native adapter's facts travel with its reading unchanged.
    if (const auto* local = std::get_if<ProbeReading>(&c.reading)) {
      ProbeReport tmux = probe_report(*local, ForegroundReading::Matches, kObserved, kReported, 17);
      EXPECT_EQ(pane_of(tmux), c.expected);
      EXPECT_FALSE(tmux.native_facts.has_value());
      const core::NativeAdapterFacts facts{1, 1, 0, 1, 0, 3};
      ProbeReport native =
          probe_report(*local, ForegroundReading::Matches, kObserved, kReported, 17, facts);
      EXPECT_EQ(pane_of(native), c.expected);
      EXPECT_EQ(native.native_facts, facts);
    }
  }
  ProbeReport observed = probe_report(ProbeReading{ProbeReading::Observed{cat_pane()}},
                                      ForegroundReading::OtherProgram, kObserved, kReported, 1);
  EXPECT_EQ(std::get<core::PaneObservation>(observed.pane), cat_pane());
  EXPECT_EQ(observed.foreground, ForegroundReading::OtherProgram);
}

// A core queue served by a thread that answers every report and snapshot request and
// keeps the reports it saw.
struct AnsweringCore {
  std::shared_ptr<core::CoreQueue> queue =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  std::shared_ptr<support::FakeClock> clock = std::make_shared<support::FakeClock>(
      support::WallInstant{std::chrono::hours(480'000)}, std::chrono::seconds(50));
  std::vector<core::msg::ReportProbe> probes;
  std::vector<core::msg::ReportAct> acts;
  std::jthread thread{[this] {
    while (auto message = queue->receive()) {
      if (auto* probe = std::get_if<core::msg::ReportProbe>(&*message)) {
        probe->reply.send(core::Ack{});
        probes.push_back(std::move(*probe));
      } else if (auto* act = std::get_if<core::msg::ReportAct>(&*message)) {
        act->reply.send(core::Ack{});
        acts.push_back(std::move(*act));
      } else if (auto* snapshot = std::get_if<core::msg::Snapshot>(&*message)) {
        snapshot->reply.send(core::AppSnapshot{});
      }
      // Anything else is dropped unanswered.
    }
  }};
  ~AnsweringCore() {
    queue->close();
    if (thread.joinable()) thread.join();
  }
};

// A tmux probe report carries the instant the lane's probe finished; an SSH one is
// stamped when the lane hands it over.
TEST(InjectionReports, LanesReportThroughTheHandle) {
  AnsweringCore answering;
  const auto handed_over_at = answering.clock->monotonic_now();
  {
    tmux::InjectionCore local = injection_core(core::CoreHandle(answering.queue));
    ssh::RemoteInjectionCore remote =
        remote_injection_core(core::CoreHandle(answering.queue), answering.clock);
    EXPECT_TRUE(local.report_probe(ProbeReading{ProbeReading::Observed{cat_pane()}},
                                   ForegroundReading::Matches, kObserved, kReported, "wall", 5));
    EXPECT_TRUE(remote.report_probe(ssh::ServerInstanceMismatch{}, ForegroundReading::Unknown,
                                    kObserved, "wall", 6));
    core::ActReport act;
    act.token = 9;
    act.kind = core::TransportActKind::Enter;
    act.outcome = core::InjectionOutcome{core::InjectionOutcome::Performed{}};
    EXPECT_TRUE(local.report_act(act, "2026-12-13T22:00:00.000+00:00", kObserved));
    EXPECT_TRUE(remote.report_act(act, "2026-12-13T22:00:01.000+00:00", kReported));
    EXPECT_TRUE(local.snapshot().has_value());
    EXPECT_TRUE(remote.snapshot().has_value());
    // The permission request goes unanswered here; the lane does not wait on its answer
    // beyond the reply slot being dropped.
    local.request_permission_ticket(core::PermissionRequirement::Iterm2Automation);
  }
  answering.queue->close();
  answering.thread.join();

  ASSERT_EQ(answering.probes.size(), 2u);
  const ProbeReport& first = answering.probes[0].report;
  EXPECT_EQ(std::get<core::PaneObservation>(first.pane), cat_pane());
  EXPECT_EQ(first.foreground, ForegroundReading::Matches);
  EXPECT_EQ(first.observed_at, kObserved);
  EXPECT_EQ(first.reported_at, kReported);
  EXPECT_EQ(answering.probes[1].report.reported_at, handed_over_at);
  EXPECT_EQ(first.probe, 5u);
  EXPECT_FALSE(first.native_facts.has_value());
  EXPECT_FALSE(answering.probes[1].report.native_facts.has_value());
  EXPECT_EQ(pane_of(answering.probes[1].report), Pane::ServerReplaced);
  EXPECT_EQ(answering.probes[1].report.probe, 6u);
  ASSERT_EQ(answering.acts.size(), 2u);
  EXPECT_EQ(answering.acts[0].report.token, 9u);
  EXPECT_EQ(answering.acts[0].at, "2026-12-13T22:00:00.000+00:00");
  EXPECT_EQ(answering.acts[0].now, kObserved);
  EXPECT_EQ(answering.acts[1].now, kReported);
}

TEST(InjectionReports, AReportTheCoreNeverAnswersIsFalse) {
  auto queue = std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  auto clock = std::make_shared<support::SystemClock>();
  tmux::InjectionCore local = injection_core(core::CoreHandle(queue));
  queue->close();
  EXPECT_FALSE(local.report_probe(ProbeReading{ProbeReading::Unavailable{false}},
                                  ForegroundReading::Unknown, clock->monotonic_now(),
                                  clock->monotonic_now(), "", 1));
  EXPECT_FALSE(local.snapshot().has_value());
}

}  // namespace
}  // namespace tarnwick::transports
