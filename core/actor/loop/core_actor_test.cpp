// The actor on its own thread, driven through cloned handles from several threads.

#include "core/actor/loop/core_actor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/running_core_fixture.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using testing::fake_clock;
using testing::RunningCore;

ToastRequest toast(std::string message, std::uint8_t priority = 2) {
  return ToastRequest{std::move(message), "", {}, false, priority, ToastOutcome::Success};
}

// Four threads show 25 toasts each and mix in snapshot and history queries. The last revision must
// be 4 * 25 = 100: each toast publishes once, even when its text repeats, and the queries add
// nothing.
TEST(CoreActor, RevisionsRiseByOneFromOneAndQueriesDoNotPublish) {
  RunningCore core;
  auto first = core.handle->snapshot();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->revision, 0u);

  // A watcher sees only whole snapshots whose revisions strictly increase.
  std::atomic<bool> done = false;
  std::vector<std::uint64_t> seen;
  std::jthread watcher([&] {
    std::uint64_t version = 0;
    while (!done) {
      // The short deadline lets the loop look at `done` again; after the last toast no newer
      // snapshot comes to wake it.
      auto next = core.snapshots->wait_newer(version, std::chrono::steady_clock::now() + 5ms);
      if (!next) continue;
      EXPECT_EQ(next->value->revision, next->version);
      // Several publishes may pass between two waits, so the watcher can miss revisions. The test
      // therefore asks only that the ones seen rise, not that they are complete.
      seen.push_back(next->version);
      version = next->version;
    }
  });

  constexpr int kThreads = 4;
  constexpr int kToastsEach = 25;
  std::vector<std::jthread> senders;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread owns a copy of the handle, so the requests reach the one queue from independent
    // senders.
    senders.emplace_back([handle = *core.handle, t] {
      for (int i = 0; i < kToastsEach; ++i) {
        EXPECT_EQ(handle.show_toast(toast("t" + std::to_string(t))), true);
        EXPECT_TRUE(handle.snapshot().has_value());
        EXPECT_TRUE(handle.history().has_value());
      }
    });
  }
  // Destroying the threads joins them, so all 100 toasts have been answered before the final
  // snapshot is taken.
  senders.clear();

  const auto last = core.handle->snapshot();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->revision, std::uint64_t{kThreads * kToastsEach});
  EXPECT_EQ(core.snapshots->read().version, last->revision);
  done = true;
  // `seen` has no lock; it may be read only after the thread that fills it has ended.
  watcher.join();
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
}

// Requests with a reply come back empty and plain reports come back false. None may block, since
// no actor is left to answer.
TEST(CoreActor, AfterTheActorStoppedEveryRequestHasNoAnswerAtOnce) {
  RunningCore core;
  core.stop();
  const CoreHandle& handle = *core.handle;
  EXPECT_FALSE(handle.snapshot().has_value());
  EXPECT_FALSE(handle.history().has_value());
  EXPECT_FALSE(handle.session_entry(SessionKey{}).has_value());
  EXPECT_FALSE(handle.show_toast(toast("x")).has_value());
  EXPECT_FALSE(handle.dismiss_toast(0).has_value());
  EXPECT_FALSE(handle.update_action(0, true).has_value());
  EXPECT_FALSE(handle.updater_commit(0).has_value());
  EXPECT_FALSE(handle.updater_poll({}).has_value());
  EXPECT_FALSE(handle.startup_sweep("t").has_value());
  EXPECT_FALSE(handle.update_settings_fields({}, std::nullopt, {}).has_value());
  EXPECT_FALSE(handle.consume_granted_permission(PermissionRequirement::GhosttyPostEvent));
  EXPECT_FALSE(handle.report_capture_started("t"));
  EXPECT_FALSE(handle.report_port_outcome(0, 0, PortOutcome::done()));
  EXPECT_FALSE(handle.report_capture_activity(true));
  // The adapters see their queues closed and the observers the cell closed.
  EXPECT_FALSE(core.ports.store->receive().has_value());
  EXPECT_FALSE(core.ports.act->receive().has_value());
  // A closed cell ends the wait at once; one left open would hold the test for the full hour.
  EXPECT_FALSE(core.snapshots->wait_newer(0, std::chrono::steady_clock::now() + 1h).has_value());
}

TEST(CoreActor, DroppingTheLastHandleEndsTheActorAndClosesThePorts) {
  RunningCore core;
  auto copy = *core.handle;
  core.handle.reset();
  EXPECT_TRUE(copy.snapshot().has_value());  // a copy keeps the core running
  copy.report_screen_reader(true);
  { auto gone = std::move(copy); }
  // The last handle died with the block above, so run() ends by itself and the join returns. No
  // stop is requested here.
  core.thread.join();
  EXPECT_FALSE(core.ports.store->receive().has_value());
  EXPECT_FALSE(core.ports.remote_scan->receive().has_value());
}

// The core is built but not run at first, so nothing takes messages off the queue and it can be
// filled to the brim.
TEST(CoreActor, AFullCoreQueueMakesSendWaitWhileTrySendReturnsAtOnce) {
  CoreParts parts = build_with({}, fake_clock());
  const CoreHandle& handle = parts.handle;
  for (std::size_t i = 0; i < kCoreQueueCapacity; ++i) {
    ASSERT_TRUE(handle.try_send(msg::ReportScreenReader{true}));
  }
  EXPECT_FALSE(handle.try_send(msg::ReportScreenReader{false}));
  // Reports use the non-waiting way in, so a full queue refuses this one and it never reaches the
  // actor.
  EXPECT_FALSE(handle.report_capture_activity(true));

  std::atomic<bool> sent = false;
  std::jthread sender([&] {
    EXPECT_TRUE(handle.send(msg::ReportCaptureActivity{true}));
    sent = true;
  });
  // Gives the sender time to reach the full queue; without the pause the check below could pass
  // before it had even started.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent.load());  // still waiting for room

  // The actor is moved into its thread, and the lambda is mutable because run() changes it. At the
  // end of the test the jthread requests a stop, which ends run() although `parts` still holds a
  // handle.
  std::jthread actor([a = std::move(parts.actor)](std::stop_token stop) mutable { a.run(stop); });
  sender.join();
  EXPECT_TRUE(sent.load());
  // The queued messages are handled in order: the capture flag published once.
  auto snapshot = handle.snapshot();
  ASSERT_TRUE(snapshot.has_value());
  // The screen reader reports set a flag without publishing, and the two refused messages never
  // got in. Only the capture report of the sender thread counts: 0 + 1 = 1.
  EXPECT_EQ(snapshot->revision, 1u);
}

// The flag starts out false, so the first report changes nothing, the second publishes and the
// third repeats it: one publish for three messages.
TEST(CoreActor, CaptureActivityPublishesOnlyOnChange) {
  RunningCore core;
  const CoreHandle& handle = *core.handle;
  handle.send(msg::ReportCaptureActivity{false});
  handle.send(msg::ReportCaptureActivity{true});
  handle.send(msg::ReportCaptureActivity{true});
  EXPECT_EQ(handle.snapshot()->revision, 1u);
}

TEST(CoreActor, AFullStoreQueueRaisesTheEntryWithoutUsingUpTheToken) {
  RunningCore core;
  const CoreHandle& handle = *core.handle;
  // Nothing receives from the store queue during the loop, so the sweeps fill it and use the
  // tokens 0 to kQueueCapacity - 1.
  for (std::size_t i = 0; i < StorePort::kQueueCapacity; ++i) {
    auto dispatch = handle.startup_sweep("2024-05-01T10:00:00.000+00:00");
    ASSERT_TRUE(dispatch && dispatch->queued());
  }
  EXPECT_EQ(handle.snapshot()->revision, 0u);  // a queued sweep publishes nothing

  auto full = handle.startup_sweep("2024-05-01T10:00:00.000+00:00");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, (PortDispatch{PortDispatch::QueueFull{}}));
  auto snapshot = handle.snapshot();
  EXPECT_EQ(snapshot->revision, 1u);
  ASSERT_EQ(snapshot->health.size(), 1u);
  EXPECT_EQ(snapshot->health[0].kind, HealthKind::StorageWriteFailed);
  EXPECT_EQ(snapshot->health[0].message,
            "Tarnwick could not start its cleanup of temporary files, expired captures, and "
            "diagnostic logs.");

  // The storage worker takes one job; the next sweep gets the token the failed one had.
  auto job = core.ports.store->receive();
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->token, 0u);
  auto queued = handle.startup_sweep("2024-05-01T10:00:00.000+00:00");
  // The refused sweep did not use up its token. The next one therefore gets kQueueCapacity,
  // directly after the last token of the loop, and not kQueueCapacity + 1.
  EXPECT_EQ(*queued, (PortDispatch{PortDispatch::Queued{StorePort::kQueueCapacity, 1}}));
}

// Drives the update policy to an installation and commits it; the test plays the storage
// worker.
struct CommittedCore : ::testing::Test {
  RunningCore core;
  std::uint64_t generation = 0;
  std::optional<std::jthread> committer;
  // Two layers: the outer one is empty until the committer thread has its result, the inner one is
  // empty when the core gave no answer. Read it only after joining the committer.
  std::optional<std::optional<bool>> commit_answer;
  PortRequest durability_job;

  void SetUp() override {
    const CoreHandle& handle = *core.handle;
    const support::WallInstant now{std::chrono::hours(480'000)};
    // The reply is an optional around an optional; value_or folds "no answer" and "no work" into
    // one empty value.
    auto check = handle.updater_poll(now).value_or(std::nullopt);
    ASSERT_TRUE(check.has_value());
    handle.updater_report(check->generation, updater::Available{"2.0.0"});
    ASSERT_EQ(handle.update_action(check->generation, true), true);
    // The same instant is used again: it is the accepted offer, not the passing of time, that
    // makes this poll hand out an installation.
    auto install = handle.updater_poll(now).value_or(std::nullopt);
    ASSERT_TRUE(install && install->kind == updater::Work::Kind::Install);
    generation = install->generation;
    // The commit blocks until durability is answered, and the test itself has to give that answer,
    // so the call needs a thread of its own.
    committer.emplace([this, handle] { commit_answer.emplace(handle.updater_commit(generation)); });
    // Waits until the commit handler has queued its check. The policy is committed before that, so
    // a message sent after SetUp finds the core frozen.
    auto job = core.ports.store->receive();
    ASSERT_TRUE(job.has_value());
    ASSERT_EQ(kind_of(job->request), StoreJobKind::CheckDurability);
    durability_job = std::move(*job);
  }
};

TEST_F(CommittedCore, TheFrozenTable) {
  const CoreHandle& handle = *core.handle;
  const AppSnapshot before = *handle.snapshot();  // queries are still answered

  Settings changed = before.settings;
  changed.sort_recent_first = !changed.sort_recent_first;
  // The sender of new settings hears that the queue is full rather than nothing, and the settings
  // stay as they were, as compared further down.
  EXPECT_EQ(handle.update_settings_fields(changed, std::nullopt, {}),
            (PortDispatch{PortDispatch::QueueFull{}}));
  EXPECT_EQ(handle.update_action(generation, false), false);
  EXPECT_EQ(handle.updater_commit(generation), false);
  EXPECT_EQ(handle.show_toast(toast("new work")), std::nullopt);
  EXPECT_EQ(handle.startup_sweep("t"), std::nullopt);
  EXPECT_EQ(handle.updater_poll({}), std::nullopt);
  // The acknowledgement is dropped with the message, so the report reads as not taken.
  EXPECT_FALSE(handle.report_capture_started("t"));
  EXPECT_TRUE(handle.history().has_value());
  EXPECT_TRUE(handle.report_platform_degraded(
      {PlatformDegradation::Kind::Telemetry, "upload failed", "later"}));

  const AppSnapshot after = *handle.snapshot();
  EXPECT_EQ(after.settings, before.settings);
  EXPECT_EQ(after.revision, before.revision + 1);             // only the degradation published
  // SetUp already took the durability job, so an empty queue here means that neither the settings
  // nor the sweep reached storage.
  EXPECT_FALSE(core.ports.store->try_receive().has_value());  // nothing was stored

  // The durability answer ends the freeze: the installer hears true.
  handle.report_port_outcome(durability_job.token, durability_job.revision, PortOutcome::done());
  // The join waits for the outcome to be handled and makes `commit_answer` readable without a
  // race.
  committer->join();
  EXPECT_EQ(*commit_answer, std::optional<bool>(true));
}

TEST_F(CommittedCore, ReleasingTheCommitUnfreezesAndTheInstallerHearsNoAnswer) {
  const CoreHandle& handle = *core.handle;
  // The release drops the held reply slot, which wakes the committer with no answer instead of
  // false. Its text becomes the one health entry, and the toast shows that new work is taken
  // again.
  handle.updater_release(generation, "Installation was cancelled.");
  committer->join();
  ASSERT_TRUE(commit_answer.has_value());
  EXPECT_EQ(*commit_answer, std::nullopt);
  EXPECT_EQ(handle.show_toast(toast("after")), true);
  const auto snapshot = handle.snapshot();
  ASSERT_EQ(snapshot->health.size(), 1u);
  EXPECT_EQ(snapshot->health[0].message, "Installation was cancelled.");
}

// Drives a fresh core's update policy to an installation; answers its generation.
std::uint64_t installing_generation(const CoreHandle& handle) {
  const support::WallInstant now{std::chrono::hours(480'000)};
  auto check = handle.updater_poll(now).value_or(std::nullopt);
  handle.updater_report(check->generation, updater::Available{"2.0.0"});
  handle.update_action(check->generation, true);
  // Answers the generation of the second poll, the installation's, which is the one a commit or
  // release has to name; the commit itself is left to the caller.
  return handle.updater_poll(now).value_or(std::nullopt)->generation;
}

TEST(CoreActor, ABoundedCommitGivesUpOnACoreThatNeverAnswersAndTheReleaseStillUnfreezes) {
  RunningCore core;
  const CoreHandle& handle = *core.handle;
  const std::uint64_t generation = installing_generation(handle);
  const auto start = std::chrono::steady_clock::now();
  // The store port is the test's and never reports, so durability never answers.
  EXPECT_FALSE(handle.updater_commit_until(generation, start + 50ms));
  // Shows that the call waited out its 50 ms; a refusal by the core would have come back at once
  // with the same false.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  // The check is in the queue, so the commit did go through and only the caller gave up on it.
  auto durability = core.ports.store->receive();
  ASSERT_TRUE(durability.has_value());
  ASSERT_EQ(kind_of(durability->request), StoreJobKind::CheckDurability);
  EXPECT_EQ(handle.show_toast(toast("while committed")), std::nullopt);  // still frozen

  // The installer's release after the deadline returns the core to work ...
  handle.updater_release(generation, "Tarnwick is busy or data is not durable.");
  EXPECT_EQ(handle.show_toast(toast("after")), true);
  // ... and the durability failure that arrives later is the core's own problem.
  handle.report_port_outcome(durability->token, durability->revision,
                             PortOutcome{PortOutcome::Kind::NotSaved, "not durable"});
  // The release raised a problem of its own first. One entry with the later text means that the
  // late failure took its place and did not add a second.
  const auto snapshot = handle.snapshot();
  ASSERT_EQ(snapshot->health.size(), 1u);
  EXPECT_EQ(snapshot->health[0].message,
            "A delayed updater durability acknowledgement failed; no update was installed.");
}

TEST(CoreActor, ABoundedCommitIsFalseForARefusalAFullQueueAndAGoneCore) {
  {  // refused at once: a store request is outstanding
    // The unanswered sweep counts as pending work, so the false comes from the core well before
    // the 10 s are over.
    RunningCore core;
    const std::uint64_t generation = installing_generation(*core.handle);
    ASSERT_TRUE(core.handle->startup_sweep("t")->queued());
    EXPECT_FALSE(
        core.handle->updater_commit_until(generation, std::chrono::steady_clock::now() + 10s));
  }
  {  // no room in the queue until the deadline: nobody takes messages off it
    // A queue with room for one message and no actor behind it: the capture report fills it, so
    // the commit can only wait for room until its deadline.
    auto queue = std::make_shared<CoreQueue>(1);
    CoreHandle handle(queue);
    ASSERT_TRUE(handle.try_send(msg::ReportCaptureActivity{true}));
    EXPECT_FALSE(handle.updater_commit_until(1, std::chrono::steady_clock::now() + 30ms));
    // Only the capture report comes out. A commit left behind in the queue could freeze a core
    // after its caller had given up.
    EXPECT_TRUE(queue->try_receive().has_value());
    EXPECT_FALSE(queue->try_receive().has_value());  // the commit was never queued
  }
  {  // the actor has stopped
    RunningCore core;
    core.stop();
    EXPECT_FALSE(core.handle->updater_commit_until(1, std::chrono::steady_clock::now() + 10s));
  }
}

TEST(CoreActor, ACommitWithWorkOutstandingIsRefusedAndLeavesThePolicy) {
  RunningCore core;
  const CoreHandle& handle = *core.handle;
  const support::WallInstant now{std::chrono::hours(480'000)};
  auto check = handle.updater_poll(now).value_or(std::nullopt);
  handle.updater_report(check->generation, updater::Available{"2.0.0"});
  handle.update_action(check->generation, true);
  auto install = handle.updater_poll(now).value_or(std::nullopt);
  // Nothing takes this request from the store port, so it is still pending when the commit
  // arrives.
  ASSERT_TRUE(handle.startup_sweep("t")->queued());  // a store request is outstanding
  EXPECT_EQ(handle.updater_commit(install->generation), false);
  // Still not frozen: new work is taken.
  EXPECT_EQ(handle.show_toast(toast("x")), true);
}

TEST(CoreActor, StartUpEntriesAndSavesAreInTheCellBeforeTheFirstPublish) {
  CoreBoot boot;
  boot.recoveries = {{StorageRecovery::Kind::Corruption, "settings.json", "/d/settings.json.bak"},
                     {StorageRecovery::Kind::Corruption, "aliases.json", "/d/aliases.json.bak"}};
  // All three saves are asked for, so storage gets three jobs, with tokens 0, 1 and 2 in the order
  // settings, aliases, history.
  boot.save_settings = boot.save_aliases = boot.save_history = true;
  RunningCore core(std::move(boot));
  auto snapshot = core.handle->snapshot();
  EXPECT_EQ(snapshot->revision, 0u);
  ASSERT_EQ(snapshot->health.size(), 2u);
  EXPECT_EQ(snapshot->health[0].id, 0u);
  EXPECT_EQ(snapshot->health[1].id, 1u);
  // Two recoveries give two health entries but leave a single toast, the one with id 1, which
  // carries the text of the second recovery.
  ASSERT_EQ(snapshot->toasts.size(), 1u);
  EXPECT_EQ(snapshot->toasts[0].id, 1u);
  EXPECT_EQ(snapshot->toasts[0].message, snapshot->health[1].message);
  const StoreJobKind kinds[] = {StoreJobKind::SaveSettings, StoreJobKind::SaveAliases,
                                StoreJobKind::SaveHistory};
  for (std::uint64_t token = 0; token < 3; ++token) {
    auto job = core.ports.store->try_receive();
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->token, token);
    EXPECT_EQ(job->revision, 0u);
    EXPECT_EQ(kind_of(job->request), kinds[token]);
  }
  EXPECT_FALSE(core.ports.store->try_receive().has_value());
}

TEST(CoreBuild, RememberedTargetsComeBackRestored) {
  CoreBoot boot;
  boot.last_target = LastTargetRecord{};
  CoreParts parts = build_with(std::move(boot), fake_clock());
  // The actor is not running here, so its state may be read directly.
  const CoreState& state = parts.actor.state();
  EXPECT_EQ(state.last_target, LastTargetState::restored(LastTargetRecord{}));
  EXPECT_EQ(state.session_slots, SessionSlots::restored({}));

  CoreParts empty = build_with({}, fake_clock());
  EXPECT_EQ(empty.actor.state().last_target, LastTargetState::empty());
}

TEST(FrozenTable, TreatmentByKind) {
  // Makes just the sending half of a reply and lets the other half go. That is enough here, since
  // the table is only asked for a treatment and nothing is sent.
  auto reply = [] { return support::OneShot<bool>::make().first; };
  EXPECT_EQ(frozen_treatment(msg::ReportPortOutcome{}), FrozenTreatment::Handle);
  EXPECT_EQ(frozen_treatment(msg::ReportCaptureActivity{}), FrozenTreatment::Handle);
  EXPECT_EQ(frozen_treatment(msg::UpdaterRelease{}), FrozenTreatment::Handle);
  EXPECT_EQ(frozen_treatment(msg::UpdateAction{0, false, reply()}), FrozenTreatment::AnswerFalse);
  EXPECT_EQ(frozen_treatment(msg::UpdaterCommit{0, reply()}), FrozenTreatment::AnswerFalse);
  EXPECT_EQ(frozen_treatment(msg::ShowToast{{}, reply()}), FrozenTreatment::DropUnanswered);
  EXPECT_EQ(frozen_treatment(msg::ReportScreenReader{}), FrozenTreatment::DropUnanswered);
  EXPECT_EQ(frozen_treatment(msg::ConsumeGrantedPermission{{}, reply()}),
            FrozenTreatment::DropUnanswered);
}

}  // namespace
}  // namespace tarnwick::core
