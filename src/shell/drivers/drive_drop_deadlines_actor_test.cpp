// The drop-deadline driver ticking the real core actor on its own thread, on fake time:
// the Drops and SSH uploads that the lanes never answer end at their own deadlines. The
// test stands in for the lanes on the port queues.

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <mutex>
#include <thread>

#include "core/actor/drop_handlers/drop_rig.hpp"
#include "src/shell/drivers/drive_drop_deadlines.hpp"
#include "src/shell/drivers/drive_scan_schedule.hpp"
#include "src/shell/drivers/fake_driver_waits.hpp"

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;
using core::DropStage;
using core::Transport;
using core::testing::kDeskAt;
using core::testing::kSshHost;
using support::MonotonicInstant;

constexpr const char* kCheckTimedOut = "The terminal did not answer Tarnwick's check in time.";
// The deadlines of a local and of an SSH Drop, made from their steps' budgets.
const auto kLocalSpan = core::drop_deadline_span(Transport::Tmux);
const auto kSshSpan = core::drop_deadline_span(Transport::SshTmux);

// A ready agent in the local tmux pane and one in a tmux pane on the SSH host build-1.
void list_local_and_remote(core::CoreState& state) {
  state.snapshot.settings.remote_hosts = {core::RemoteHostConfig{kSshHost, std::nullopt, kDeskAt}};
  std::uint64_t next_health_id = 1;
  core::testing::register_scan(state, core::testing::tmux_scan(core::testing::local_agent_pane()),
                               next_health_id);
  core::testing::register_scan(state, core::testing::ssh_scan(core::testing::ssh_agent_pane()),
                               next_health_id);
  state.reproject_sessions();
  for (auto* rows : {&state.snapshot.sessions, &state.registered_views}) {
    for (auto& row : *rows) {
      row.agent = core::AgentKind::ClaudeCode;
      row.status = core::AgentStatus::Ready;
    }
  }
}

// The core on its own thread with the drop-deadline driver ticking it; the driver stops
// before the core does.
struct DriverOnCore {
  core::testing::RunningCore core{core::CoreBoot{}, list_local_and_remote};
  std::shared_ptr<testing::FakeDriverWaits> waits =
      std::make_shared<testing::FakeDriverWaits>(core.clock);
  std::jthread driver{drive_drop_deadlines, *core.handle, core.snapshots,
                      DriverTime{core.clock, waits}};

  MonotonicInstant now() const { return core.clock->monotonic_now(); }
  // What the driver waits for once it has seen the current state.
  std::optional<MonotonicInstant> settled_wait() { return waits->settled_wait(*core.snapshots); }

  core::SessionKey key_of(Transport transport) const {
    const auto snapshot = core.handle->snapshot();
    for (const auto& row : snapshot->sessions) {
      if (row.key.transport == transport) return row.key;
    }
    ADD_FAILURE() << "no session of that transport";
    return {};
  }
  // Begins a Drop of `capture` and chooses `key` for it, now.
  void drop_to(Transport transport, const std::string& capture) {
    auto start = core.handle->begin_drop(capture, kDeskAt);
    EXPECT_TRUE(start && std::holds_alternative<core::DropStart::Started>(start->value));
    core::DropContext context;
    context.image_path = "/tmp/" + capture + ".png";
    auto chosen = core.handle->send_select_drop_target(std::nullopt, key_of(transport), kDeskAt,
                                                       now(), context);
    EXPECT_TRUE(chosen && chosen->has_value());
  }
  // Answers the next probe as the SSH lane reads the remote pane: unchanged since the scan.
  void answer_ssh_probe() {
    auto probe = core.ports.probe->receive();
    ASSERT_TRUE(probe);
    EXPECT_TRUE(core.handle->report_probe(core::testing::probe_report(
        *probe, now(), core::testing::unchanged(core::testing::ssh_agent_pane(), false))));
  }
  // An SSH Drop from the choice of its pane to its upload request, which the test takes
  // and leaves unanswered.
  core::RemoteStageRequest stage_ssh_drop() {
    drop_to(Transport::SshTmux, "cap-a1");
    answer_ssh_probe();
    answer_ssh_probe();
    auto request = core.ports.remote_staging->receive();
    EXPECT_TRUE(request);
    return request ? *request : core::RemoteStageRequest{};
  }
  std::optional<core::ActiveDrop> active_drop() const {
    return core.handle->snapshot()->active_drop;
  }
  std::string failure_reason() const {
    const auto drop = active_drop();
    if (!drop || drop->stage != DropStage::Failed) return "(no failed Drop)";
    if (!drop->failure || !drop->failure->blocked) return "(no reason)";
    return drop->failure->blocked->reason;
  }
};

TEST(DriveDropDeadlinesOnTheCore, ALocalDropWhoseProbeIsNeverAnsweredFailsAtItsDeadline) {
  DriverOnCore rig;
  EXPECT_EQ(rig.settled_wait(), std::nullopt);  // idle: nothing to wait for
  const MonotonicInstant chosen_at = rig.now();
  rig.drop_to(Transport::Tmux, "cap-a1");  // its probe stays on the queue
  EXPECT_EQ(rig.settled_wait(), chosen_at + kLocalSpan);
  EXPECT_EQ(rig.active_drop()->stage, DropStage::TargetSelected);

  rig.waits->advance_to(chosen_at + kLocalSpan);
  EXPECT_EQ(rig.settled_wait(), std::nullopt);
  EXPECT_EQ(rig.failure_reason(), kCheckTimedOut);
}

TEST(DriveDropDeadlinesOnTheCore, AnUploadNeverReportedEndsAt180sAfterItsDropWasCancelled) {
  DriverOnCore rig;
  const MonotonicInstant upload_at = rig.now();
  rig.stage_ssh_drop();
  EXPECT_EQ(rig.core.handle->cancel_drop_if(std::nullopt, kDeskAt), true);
  EXPECT_EQ(rig.settled_wait(), upload_at + 180s);

  rig.waits->advance_to(upload_at + 180s);
  EXPECT_EQ(rig.settled_wait(), std::nullopt);
  const auto health = rig.core.handle->snapshot()->remote_host_health;
  ASSERT_EQ(health.size(), 1u);
  ASSERT_TRUE(health[0].last_failure);
  EXPECT_EQ(health[0].last_failure->failure_class, core::RemoteHealthFailureClass::TimedOut);
}

// A nearer deadline set while the driver waits toward an upload's 180 s is kept.
TEST(DriveDropDeadlinesOnTheCore, ALocalDropAfterACancelledUploadStillFailsAtItsDeadline) {
  DriverOnCore rig;
  const MonotonicInstant upload_at = rig.now();
  rig.stage_ssh_drop();
  EXPECT_EQ(rig.core.handle->cancel_drop_if(std::nullopt, kDeskAt), true);
  EXPECT_EQ(rig.settled_wait(), upload_at + 180s);
  rig.waits->advance_to(upload_at + 10s);

  const MonotonicInstant chosen_at = rig.now();
  rig.drop_to(Transport::Tmux, "cap-a2");
  EXPECT_EQ(rig.settled_wait(), chosen_at + kLocalSpan);
  rig.waits->advance_to(chosen_at + kLocalSpan);
  EXPECT_EQ(rig.settled_wait(), upload_at + 180s);  // the upload is still pending
  EXPECT_EQ(rig.failure_reason(), kCheckTimedOut);
}

TEST(DriveDropDeadlinesOnTheCore, AnSshPasteNeverReportedFailsItsSpanAfterTheUploadNotAt180s) {
  DriverOnCore rig;
  const MonotonicInstant upload_at = rig.now();
  const core::RemoteStageRequest request = rig.stage_ssh_drop();
  EXPECT_EQ(rig.settled_wait(), upload_at + 180s);
  rig.waits->advance_to(upload_at + 10s);

  const MonotonicInstant reported_at = rig.now();
  core::RemoteStageOutcome staged{core::RemoteStageOutcome::Staged{
      {"/home/dev/.cache/tarnwick/staging/k3v9/1.png"}, std::nullopt, core::StageVerify::Sha256}};
  EXPECT_TRUE(rig.core.handle->report_remote_stage_at(request.token, request.alias,
                                                      std::move(staged), std::string(kDeskAt)));
  rig.answer_ssh_probe();                      // the fresh look before the paste
  EXPECT_TRUE(rig.core.ports.act->receive());  // the paste, never reported
  EXPECT_EQ(rig.settled_wait(), reported_at + kSshSpan);

  rig.waits->advance_to(reported_at + kSshSpan);
  EXPECT_EQ(rig.settled_wait(), std::nullopt);
  EXPECT_EQ(rig.active_drop()->stage, DropStage::Failed);
}

// The real waits, telling the test once the scan driver sleeps toward a later instant and
// the deadline driver waits with no deadline.
class SteadyWaitsSeen final : public DriverWaits {
 public:
  bool sleep_until(MonotonicInstant until, std::stop_token stop) const override {
    if (until > std::chrono::steady_clock::now()) {
      std::call_once(sleep_seen_, [&] { began_.count_down(); });
    }
    return real_.sleep_until(until, stop);
  }
  core::SnapshotCell::Change wait_change(const core::SnapshotCell& cell, std::uint64_t seen,
                                         std::optional<MonotonicInstant> until,
                                         std::stop_token stop) const override {
    if (!until) std::call_once(change_seen_, [&] { began_.count_down(); });
    return real_.wait_change(cell, seen, until, stop);
  }
  void wait_for_both() const { began_.wait(); }

 private:
  SteadyWaits real_;
  mutable std::latch began_{2};
  mutable std::once_flag sleep_seen_;
  mutable std::once_flag change_seen_;
};

// At teardown both drivers, waiting on the real clock, end on their stop requests while
// the core still runs, the deadline driver with no deadline pending: a driver that slept
// on through its stop request, or ended only once the core stopped, fails here.
TEST(DriveDropDeadlinesOnTheCore, BothDriversOnTheRealClockEndOnTheirStopRequests) {
  auto clock = std::make_shared<support::SystemClock>();
  core::CoreParts parts = core::build_with(core::CoreBoot{}, clock);
  std::jthread actor(
      [actor = std::move(parts.actor)](std::stop_token stop) mutable { actor.run(stop); });
  auto waits = std::make_shared<SteadyWaitsSeen>();
  const DriverTime time{clock, waits};
  std::promise<void> scans_ended;
  std::promise<void> deadlines_ended;
  std::future<void> scans_done = scans_ended.get_future();
  std::future<void> deadlines_done = deadlines_ended.get_future();
  std::jthread scans([&](std::stop_token stop) {
    drive_scan_schedule(stop, parts.handle, time);
    scans_ended.set_value();
  });
  std::jthread deadlines([&](std::stop_token stop) {
    drive_drop_deadlines(stop, parts.handle, parts.snapshots, time);
    deadlines_ended.set_value();
  });
  waits->wait_for_both();
  scans.request_stop();
  deadlines.request_stop();
  // A driver woken by its stop request ends at once; the bound only keeps a driver that
  // does not from holding the test until CTest's timeout.
  EXPECT_EQ(scans_done.wait_for(30s), std::future_status::ready)
      << "the scan driver did not end on its stop request";
  EXPECT_EQ(deadlines_done.wait_for(30s), std::future_status::ready)
      << "the deadline driver did not end on its stop request";
  actor.request_stop();
  actor.join();
  scans.join();
  deadlines.join();
}

}  // namespace
}  // namespace tarnwick::shell
