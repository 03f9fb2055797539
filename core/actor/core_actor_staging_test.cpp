// An SSH Drop driven through the handle while the actor runs on its own thread: the
// staging report reaches the core as a message and the Drop goes on to the paste.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/actor/core_build.hpp"
#include "core/actor/core_handle.hpp"

namespace tarnwick::core {
namespace {

constexpr const char* kAt = "2024-05-01T10:00:00.000+02:00";
constexpr const char* kHost = "build-1";

// The pane as the scan lists it. observed() repeats its id, command, tty and pid so that a probe
// finds the same pane; change them together.
SessionFact remote_pane() {
  SessionFact fact;
  fact.instance = ServerInstanceId{200, 7};
  fact.id = "%4";
  fact.title = "agent";
  fact.socket = SocketRef::with_container_label("/remote/build-1", kHost);
  fact.tmux_session = "$2";
  fact.window_id = "@3";
  fact.current_command = "claude";
  fact.server_version = "3.3a";
  fact.tty = "/dev/pts/3";
  fact.pid = 4100;
  return fact;
}

// Answers a probe under its own number, with one instant for both the observation and the report,
// so the reading has no age.
ProbeReport observed(const ProbeRequest& probe, support::MonotonicInstant at) {
  ProbeReport report;
  report.probe = probe.probe;
  report.reported_at = at;
  report.observed_at = at;
  PaneObservation observation;
  observation.pane_id = "%4";
  observation.current_command = "claude";
  observation.tty = "/dev/pts/3";
  observation.pane_pid = 4100;
  observation.session_attached = 1;
  report.pane = observation;
  report.foreground = ForegroundReading::Matches;
  return report;
}

TEST(CoreActorStaging, AttachOnlySshDropThroughTheHandle) {
  // The fake clock starts at zero and nothing here advances it, so the deadlines are tested with
  // instants passed in by hand.
  auto clock = std::make_shared<support::FakeClock>(
      support::WallInstant{std::chrono::hours(480'000)}, std::chrono::seconds(0));
  CoreParts parts = build_with(CoreBoot{}, clock);
  // The state may be set up directly only until the actor moves to its thread; after that the test
  // goes through the handle.
  CoreState& state = parts.actor.state();
  state.snapshot.settings.remote_hosts = {RemoteHostConfig{kHost, std::nullopt, kAt}};
  ScanResult result;
  result.transport = Transport::SshTmux;
  result.epoch = 1;
  result.sessions = std::vector<RemoteSessionFact>{{remote_pane(), kHost, std::nullopt}};
  std::uint64_t health_id = 1;
  ASSERT_TRUE(
      state.registry.apply_scan_under(std::move(result), TransportActivation::Auto, health_id));
  state.snapshot.sessions = state.registry.project_views(AliasesDocument{}).all;
  // The scan facts carry a command but no agent status, so the rows are made ready Claude Code
  // sessions by hand.
  for (auto& row : state.snapshot.sessions) {
    row.agent = AgentKind::ClaudeCode;
    row.status = AgentStatus::Ready;
  }
  // Copied after the loop so that both lists hold the edited agent and status.
  state.registered_views = state.snapshot.sessions;
  const SessionKey key = state.snapshot.sessions.at(0).key;
  const PortQueues ports = parts.ports;
  const CoreHandle handle = parts.handle;
  std::jthread core(
      [actor = std::move(parts.actor)](std::stop_token stop) mutable { actor.run(stop); });
  const auto now = clock->monotonic_now();

  // The staging lane uploads to a fixed folder; the probe lane answers every probe and
  // tells the test once the fourth (validation point 3) was handled.
  std::promise<void> settled;
  std::jthread probe_lane([handle, queue = ports.probe, now, &settled] {
    int answered = 0;
    while (auto probe = queue->receive()) {
      EXPECT_TRUE(handle.report_probe(observed(*probe, now)));
      // Equality, not a minimum: a promise can be set only once, and setting it again on a fifth
      // probe would throw.
      if (++answered == 4) settled.set_value();
    }
  });
  // Filled on the lane's thread and read only after that thread is joined, so no lock is needed.
  std::vector<RemoteStageRequest> stagings;
  std::jthread staging_lane([handle, queue = ports.remote_staging, &stagings] {
    while (auto request = queue->receive()) {
      stagings.push_back(*request);
      RemoteStageOutcome outcome{RemoteStageOutcome::Staged{
          {"/home/dev/.cache/tarnwick/staging/k3v9/1.png"}, std::nullopt, StageVerify::SizeOnly}};
      EXPECT_TRUE(handle.report_remote_stage_at(request->token, request->alias, std::move(outcome),
                                                std::string(kAt)));
    }
  });
  std::vector<std::string> pasted;
  std::jthread act_lane([handle, queue = ports.act, now, &pasted] {
    while (auto act = queue->receive()) {
      // Only paste texts are kept, but acts of other kinds are reported as performed too, so that
      // the Drop can go on.
      if (const auto* paste = std::get_if<PasteWork>(&act->work)) pasted.push_back(paste->text);
      ActReport report;
      report.token = act->token;
      report.kind = act->authorisation;
      report.outcome = InjectionOutcome{InjectionOutcome::Performed{}};
      EXPECT_TRUE(handle.report_act(report, kAt, now));
    }
  });

  auto start = handle.begin_drop("cap-a1", kAt);
  ASSERT_TRUE(start && std::holds_alternative<DropStart::Started>(start->value));
  DropContext context;
  // The path on this machine. The pasted text checked at the end must name the uploaded copy
  // instead.
  context.image_path = "/Users/dev/Library/Caches/tarnwick/captures/cap-a1.png";
  auto chosen = handle.send_select_drop_target(std::nullopt, key, kAt, now, context);
  ASSERT_TRUE(chosen && chosen->has_value());
  // Without this wait the snapshot could be taken while the Drop is still running.
  settled.get_future().wait();

  const auto snapshot = handle.snapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_FALSE(snapshot->active_drop);
  ASSERT_EQ(snapshot->remote_host_health.size(), 1u);
  EXPECT_EQ(snapshot->remote_host_health[0].verify, StageVerify::SizeOnly);
  EXPECT_EQ(handle.history()->at(0).result.text(), "done");
  // The outer optional is filled and the inner one is empty: the actor answered and has no
  // deadline left, even 200 s later. A plain nullopt would mean no answer.
  EXPECT_EQ(handle.drop_deadline_tick(now + std::chrono::seconds(200), kAt),
            (std::optional<std::optional<support::MonotonicInstant>>(std::in_place)));

  // The handle copies held here and in the lanes keep the core queue open, so the actor has to be
  // stopped by its token. It goes first: a lane joined before it would stay blocked in receive().
  core.request_stop();
  core.join();  // the port queues close, which ends the stand-in lanes
  probe_lane.join();
  staging_lane.join();
  act_lane.join();
  // The upload was followed by a cleanup of the host's old staging folders.
  auto sweep = ports.remote_sweep->try_receive();
  ASSERT_TRUE(sweep);
  EXPECT_EQ(sweep->alias, kHost);
  ASSERT_EQ(stagings.size(), 1u);
  EXPECT_EQ(stagings[0].captures, std::vector<std::string>{"cap-a1"});
  EXPECT_EQ(pasted,
            std::vector<std::string>{"Analyze this screenshot and help me address the issue: "
                                     "/home/dev/.cache/tarnwick/staging/k3v9/1.png"});
}

}  // namespace
}  // namespace tarnwick::core
