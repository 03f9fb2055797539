// A Drop driven through the handle while the actor runs on its own thread, with the probe
// and act adapters stood in by threads that serve the port queues.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/actor/drop_handlers/drop_rig.hpp"

namespace tarnwick::core {
namespace {

using testing::DropCore;

using testing::kDeskAt;

// A tick's answer: the earliest pending deadline, or none.
using Tick = std::optional<std::optional<support::MonotonicInstant>>;
const Tick kNoDeadline{std::in_place, std::nullopt};

// The pane as a tmux lane would read it: unchanged since the scan, a client attached.
ProbeReport observed_local_pane(const ProbeRequest& probe, support::MonotonicInstant at) {
  return testing::probe_report(probe, at, testing::unchanged(testing::local_agent_pane(), true));
}

TEST(CoreActorDrop, AttachOnlyLocalTmuxThroughTheHandle) {
  DropCore core;
  const CoreHandle handle = *core.handle;
  const auto now = core.clock->monotonic_now();

  // The probe lane answers every probe; the act lane performs every act and reports the
  // focus act's tmux fact, then tells the test the Drop's last act was acknowledged.
  std::promise<void> focused;
  std::jthread probe_lane([handle, queue = core.ports.probe, now] {
    while (auto probe = queue->receive())
      EXPECT_TRUE(handle.report_probe(observed_local_pane(*probe, now)));
  });
  std::vector<TransportActKind> acts;
  std::jthread act_lane([handle, queue = core.ports.act, now, &acts, &focused] {
    while (auto act = queue->receive()) {
      acts.push_back(act->authorisation);
      ActReport report = testing::act_report(*act, InjectionOutcome{InjectionOutcome::Performed{}});
      if (act->authorisation == TransportActKind::Focus) {
        report.tmux_focus = TmuxFocusFact{TmuxFocusFact::MovedClient{"/dev/ttys009"}};
      }
      EXPECT_TRUE(handle.report_act(report, kDeskAt, now));
      if (act->authorisation == TransportActKind::Focus) focused.set_value();
    }
  });

  const std::string id = core.begin();
  EXPECT_EQ(handle.mark_drop_presented_if(id), true);
  DropContext context;
  context.image_path = "/tmp/cap-a1.png";
  auto chosen = handle.send_select_drop_target(std::nullopt, core.key, kDeskAt, now, context);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(chosen->has_value());
  focused.get_future().wait();

  // Every report has been handled: the Drop settled and nothing is pending.
  const auto snapshot = handle.snapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_FALSE(snapshot->active_drop);
  // The delivered target is remembered and shown resolved to the pane.
  ASSERT_TRUE(snapshot->last_successful_target);
  EXPECT_EQ(snapshot->last_successful_target->resolution, TargetResolution::valid(core.key));
  EXPECT_EQ(acts,
            (std::vector<TransportActKind>{TransportActKind::Paste, TransportActKind::Focus}));
  const auto history = handle.history();
  ASSERT_TRUE(history && history->size() == 1u);
  EXPECT_EQ(history->at(0).drop_id, id);
  EXPECT_EQ(history->at(0).result.text(), "done");
  EXPECT_EQ(handle.drop_deadline_tick(now + drop_deadline_span(Transport::Tmux), kDeskAt),
            kNoDeadline);
  EXPECT_EQ(core.store_kinds(),
            (std::vector<StoreJobKind>{StoreJobKind::PinCaptures, StoreJobKind::ReleaseCaptures,
                                       StoreJobKind::SaveLastTarget, StoreJobKind::SaveHistory}));
  core.stop();
}

TEST(CoreActorDrop, AttachOnlyIterm2ThroughTheHandleGetsItsPaste) {
  DropCore core(CoreBoot{}, testing::list_iterm2_agent);
  const CoreHandle handle = *core.handle;
  const auto now = core.clock->monotonic_now();

  // The iTerm2 lane reads the session unchanged; the act lane hands the first act over.
  const PaneObservation session = testing::unchanged(testing::iterm2_agent_session(), false);
  std::jthread probe_lane([handle, queue = core.ports.probe, now, session] {
    while (auto probe = queue->receive())
      EXPECT_TRUE(handle.report_probe(testing::probe_report(*probe, now, session)));
  });
  std::promise<ActRequest> first_act;
  auto acted = first_act.get_future();
  std::jthread act_lane([queue = core.ports.act, &first_act] {
    bool handed_over = false;
    while (auto act = queue->receive()) {
      if (!handed_over) first_act.set_value(*act);
      handed_over = true;
    }
  });

  core.begin();
  DropContext context;
  context.image_path = "/tmp/cap-a1.png";
  auto chosen = handle.send_select_drop_target(std::nullopt, core.key, kDeskAt, now, context);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(chosen->has_value());
  const bool came = acted.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  core.stop();  // closes the port queues, which ends both lanes
  ASSERT_TRUE(came);
  const ActRequest paste = acted.get();
  EXPECT_EQ(paste.authorisation, TransportActKind::Paste);
  EXPECT_EQ(paste.target, core.key);
  EXPECT_EQ(std::get<PasteWork>(paste.work).text,
            "Analyze this screenshot and help me address the issue: /tmp/cap-a1.png");
}

TEST(CoreActorDrop, MissedDeadlineThroughTheTickThenRetargetAndGiveUp) {
  DropCore core;
  const CoreHandle& handle = *core.handle;
  const auto now = core.clock->monotonic_now();
  const std::string id = core.begin();
  ASSERT_TRUE(handle.send_select_drop_target(std::nullopt, core.key, kDeskAt, now, {}));
  // Nobody answers the probe: the tick names the deadline until it passes.
  const auto deadline = now + drop_deadline_span(Transport::Tmux);
  EXPECT_EQ(handle.drop_deadline_tick(now, kDeskAt), Tick(deadline));
  EXPECT_EQ(handle.drop_deadline_tick(deadline, kDeskAt), kNoDeadline);
  EXPECT_EQ(handle.snapshot()->active_drop->stage, DropStage::Failed);

  // A parked Drop keeps the slot; retarget only for its own id.
  auto again = handle.begin_drop("cap-b2", kDeskAt);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(std::get<DropStart::Occupied>(again->value).drop_id, id);
  using Retarget = support::Result<bool, CoreError>;
  EXPECT_EQ(handle.retarget_drop_if("drop-999", kDeskAt), Retarget(false));
  EXPECT_EQ(handle.retarget_drop_correlated(id, kDeskAt), Retarget(true));
  EXPECT_EQ(handle.snapshot()->active_drop->stage, DropStage::Retargeting);
  EXPECT_EQ(handle.cancel_drop_if(std::nullopt, kDeskAt), true);
  EXPECT_FALSE(handle.snapshot()->active_drop);
  EXPECT_EQ(handle.history()->at(0).result.text(), "failed");
}

// Which cancel requests reach the Drop, by the id they name and whether the HUD showed it.
TEST(CoreActorDrop, CancelRequestsActOnlyOnTheirDrop) {
  struct Case {
    const char* name;
    bool mark_presented;
    bool mark_other_id;
    bool unless_presented;  // else CancelDropIf with the Drop's id, or a stale one
    bool stale_id;
    bool cancelled;
  };
  const Case cases[] = {
      {"unless presented, never shown", false, false, true, false, true},
      {"unless presented, another Drop was marked", false, true, true, false, true},
      {"unless presented, shown", true, false, true, false, false},
      {"if, its id", true, false, false, false, true},
      {"if, a stale id", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropCore core;
    const CoreHandle& handle = *core.handle;
    const std::string id = core.begin();
    if (c.mark_presented) {
      EXPECT_EQ(handle.mark_drop_presented_if(id), true);
    }
    if (c.mark_other_id) {
      EXPECT_EQ(handle.mark_drop_presented_if("drop-999"), false);
    }
    const std::string named = c.stale_id ? "drop-999" : id;
    const auto answer = c.unless_presented ? handle.cancel_drop_unless_presented(named, kDeskAt)
                                           : handle.cancel_drop_if(named, kDeskAt);
    EXPECT_EQ(answer, c.cancelled);
    EXPECT_EQ(handle.snapshot()->active_drop.has_value(), !c.cancelled);
  }
}

// Targets read back from disk show in the first snapshot, stale until chosen again.
TEST(CoreActorDrop, RestoredTargetsShowStaleFromTheFirstSnapshot) {
  const LastTargetRecord record{TargetDescriptor{}, TargetDisplay{}};
  CoreBoot boot;
  boot.last_target = record;
  boot.session_slots = {SessionSlotRecord{SlotNumber::try_from(3).value(), record}};
  DropCore core(std::move(boot));
  const auto first = core.snapshots->read().value;
  EXPECT_EQ(first->revision, 0u);
  EXPECT_EQ(first->last_successful_target, (LastTargetSnapshot{record, TargetResolution::stale()}));
  ASSERT_EQ(first->session_slots.size(), 1u);
  EXPECT_EQ(first->session_slots[0].slot.value(), 3u);
  EXPECT_EQ(first->session_slots[0].resolution, TargetResolution::stale());
  const auto json = first->to_json();
  EXPECT_EQ(json["lastSuccessfulTarget"]["resolution"]["status"], "stale");
  EXPECT_EQ(json["sessionSlots"][0]["slot"], 3);
}

// The test plays the probe lane itself, one report at a time.
TEST(CoreActorDrop, PreviewPauseConfirmedThroughTheHandle) {
  DropCore core;
  const CoreHandle& handle = *core.handle;
  Settings settings = handle.snapshot()->settings;
  settings.injection_preview = true;
  ASSERT_TRUE(handle.update_settings_fields(settings, std::nullopt, core.clock->monotonic_now()));
  const auto now = core.clock->monotonic_now();
  core.begin();
  DropContext context;
  context.image_path = "/tmp/cap-a1.png";
  ASSERT_TRUE(handle.send_select_drop_target(std::nullopt, core.key, kDeskAt, now, context));
  for (int point = 0; point < 2; ++point) {
    auto probe = core.ports.probe->receive();
    ASSERT_TRUE(probe.has_value());
    ASSERT_TRUE(handle.report_probe(observed_local_pane(*probe, now)));
  }
  const auto paused = handle.snapshot()->active_drop;
  ASSERT_TRUE(paused && paused->confirmation);
  EXPECT_EQ(paused->stage, DropStage::AwaitingConfirm);
  // The session's first pause in this run introduces it; the preview is shown with it.
  EXPECT_EQ(paused->confirmation->status,
            DropConfirmation::because(ConfirmationReason::FirstUse, "work", "").status);
  EXPECT_EQ(paused->confirmation->preview,
            "Analyze this screenshot and help me address the issue:\n/tmp/cap-a1.png");
  EXPECT_FALSE(core.ports.act->try_receive());  // nothing pasted before the confirmation

  const std::string id = paused->confirmation->id;
  EXPECT_EQ(handle.decline_drop(id + "0", kDeskAt), false);
  EXPECT_EQ(handle.confirm_drop(id + "0", kDeskAt), false);
  EXPECT_EQ(handle.confirm_drop(id, kDeskAt), true);
  EXPECT_EQ(handle.confirm_drop(id, kDeskAt), false);  // one confirmation per pause
  auto probe = core.ports.probe->receive();
  ASSERT_TRUE(probe.has_value());
  ASSERT_TRUE(handle.report_probe(observed_local_pane(*probe, now)));
  auto paste = core.ports.act->try_receive();
  ASSERT_TRUE(paste.has_value());
  EXPECT_EQ(paste->authorisation, TransportActKind::Paste);
}

TEST(CoreActorDrop, NewWorkGoesUnansweredWhileAnUpdateInstalls) {
  DropCore core;
  const CoreHandle handle = *core.handle;
  const support::WallInstant wall{std::chrono::hours(480'000)};
  auto check = handle.updater_poll(wall).value_or(std::nullopt);
  ASSERT_TRUE(check.has_value());
  handle.updater_report(check->generation, updater::Available{"2.0.0"});
  ASSERT_EQ(handle.update_action(check->generation, true), true);
  auto install = handle.updater_poll(wall).value_or(std::nullopt);
  ASSERT_TRUE(install && install->kind == updater::Work::Kind::Install);
  std::jthread installer(
      [handle, generation = install->generation] { handle.updater_commit(generation); });
  auto durability = core.ports.store->receive();  // now frozen
  ASSERT_TRUE(durability.has_value());

  EXPECT_EQ(handle.begin_drop("cap-a1", kDeskAt), std::nullopt);
  EXPECT_EQ(handle.drop_deadline_tick(core.clock->monotonic_now(), kDeskAt), kNoDeadline);
  EXPECT_TRUE(handle.report_probe(ProbeReport{}));  // reports are still applied
  EXPECT_FALSE(handle.snapshot()->active_drop);
  handle.updater_release(install->generation, "Installation was cancelled.");
}

}  // namespace
}  // namespace tarnwick::core
