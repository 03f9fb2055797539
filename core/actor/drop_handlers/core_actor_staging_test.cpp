// An SSH Drop driven through the handle while the actor runs on its own thread: the
// staging report reaches the core as a message and the Drop goes on to the paste.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/actor/drop_handlers/drop_rig.hpp"

namespace tarnwick::core {
namespace {

using testing::kDeskAt;
constexpr const char* kHost = testing::kSshHost;

// The remote pane as the SSH probe lane would read it: unchanged since the scan.
ProbeReport observed_ssh_pane(const ProbeRequest& probe, support::MonotonicInstant at) {
  return testing::probe_report(probe, at, testing::unchanged(testing::ssh_agent_pane(), false));
}

TEST(CoreActorStaging, AttachOnlySshDropThroughTheHandle) {
  testing::DropCore core(CoreBoot{}, [](CoreState& state) {
    state.snapshot.settings.remote_hosts = {RemoteHostConfig{kHost, std::nullopt, kDeskAt}};
    std::uint64_t next_health_id = 1;
    testing::register_scan(state, testing::ssh_scan(testing::ssh_agent_pane()), next_health_id);
    return testing::show_agents(state, Transport::SshTmux);
  });
  const SessionKey key = core.key;
  const PortQueues ports = core.ports;
  const CoreHandle handle = *core.handle;
  const auto now = core.clock->monotonic_now();

  // The staging lane uploads to a fixed folder; the probe lane answers every probe and
  // tells the test once the fourth (validation point 3) was handled.
  std::promise<void> settled;
  std::jthread probe_lane([handle, queue = ports.probe, now, &settled] {
    int answered = 0;
    while (auto probe = queue->receive()) {
      EXPECT_TRUE(handle.report_probe(observed_ssh_pane(*probe, now)));
      if (++answered == 4) settled.set_value();
    }
  });
  std::vector<RemoteStageRequest> stagings;
  std::jthread staging_lane([handle, queue = ports.remote_staging, &stagings] {
    while (auto request = queue->receive()) {
      stagings.push_back(*request);
      RemoteStageOutcome outcome{RemoteStageOutcome::Staged{
          {"/home/dev/.cache/tarnwick/staging/k3v9/1.png"}, std::nullopt, StageVerify::SizeOnly}};
      EXPECT_TRUE(handle.report_remote_stage_at(request->token, request->alias, std::move(outcome),
                                                std::string(kDeskAt)));
    }
  });
  std::vector<std::string> pasted;
  std::jthread act_lane([handle, queue = ports.act, now, &pasted] {
    while (auto act = queue->receive()) {
      if (const auto* paste = std::get_if<PasteWork>(&act->work)) pasted.push_back(paste->text);
      const ActReport report =
          testing::act_report(*act, InjectionOutcome{InjectionOutcome::Performed{}});
      EXPECT_TRUE(handle.report_act(report, kDeskAt, now));
    }
  });

  auto start = handle.begin_drop("cap-a1", kDeskAt);
  ASSERT_TRUE(start && std::holds_alternative<DropStart::Started>(start->value));
  DropContext context;
  context.image_path = "/Users/dev/Library/Caches/tarnwick/captures/cap-a1.png";
  auto chosen = handle.send_select_drop_target(std::nullopt, key, kDeskAt, now, context);
  ASSERT_TRUE(chosen && chosen->has_value());
  settled.get_future().wait();

  const auto snapshot = handle.snapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_FALSE(snapshot->active_drop);
  ASSERT_EQ(snapshot->remote_host_health.size(), 1u);
  EXPECT_EQ(snapshot->remote_host_health[0].verify, StageVerify::SizeOnly);
  EXPECT_EQ(handle.history()->at(0).result.text(), "done");
  EXPECT_EQ(handle.drop_deadline_tick(now + std::chrono::seconds(200), kDeskAt),
            (std::optional<std::optional<support::MonotonicInstant>>(std::in_place)));

  core.stop();  // the port queues close, which ends the stand-in lanes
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
