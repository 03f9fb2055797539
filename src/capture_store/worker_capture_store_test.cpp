// The storage worker's port served by the real store in a temporary folder: each call,
// and the worker's own start-up sweep, pin, release and deletion jobs running through it
// with the worker's own sentences.

#include "src/capture_store/worker_capture_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "src/capture_store/store_fixture.hpp"
#include "src/persistence/capture_jobs.hpp"

namespace tarnwick::capture_store {
namespace {

namespace fs = std::filesystem;
using testing::record_json;
using testing::StoreFixture;

constexpr const char* kLongAgo = "2020-01-01T00:00:00Z";
constexpr const char* kNow = "2026-03-04T05:06:07.000+00:00";

// The worker's capture-side jobs over the real store of `fixture`.
class RealStoreJobs {
 public:
  explicit RealStoreJobs(StoreFixture& fixture) {
    context.dir = std::const_pointer_cast<persistence::DomainDir>(fixture.domain_dir());
    context.capture_store = std::make_shared<WorkerCaptureStore>(fixture.shared_store());
    context.pool = &pool_;
  }

  // The sweep as of the real clock, so that files made now count as new.
  core::PortOutcome sweep() {
    return persistence::run_startup_sweep(
        context, core::persist::StartupSweep{support::SystemClock().now(), {7, false}});
  }

  persistence::StoreContext context;

 private:
  support::BlockingPool pool_{"worker-store-test", 2};
};

core::PortOutcome cleanup_incomplete(std::string sentences) {
  return {core::PortOutcome::Kind::CleanupIncomplete, std::move(sentences)};
}

TEST(WorkerCaptureStore, MapsEachCall) {
  StoreFixture fixture;
  fixture.write_capture("a.png");
  fixture.write_capture("b.png");
  fixture.write_capture("stray.png");
  fixture.write_index(record_json("a", "a.png", kLongAgo) + "," +
                      record_json("b", "b.png", kLongAgo) + "," +
                      record_json("kept", "kept.png", kLongAgo, "External"));
  fixture.open();
  WorkerCaptureStore port(fixture.shared_store());
  EXPECT_EQ(port.root(), fixture.captures());

  persistence::PinReport pin = port.pin_active_drop_batch({"a", "a", "x"});
  EXPECT_EQ(pin.newly_pinned, 1u);
  EXPECT_EQ(pin.already_pinned, 1u);
  EXPECT_EQ(pin.not_indexed, 1u);

  auto inventory = port.inventory();
  ASSERT_TRUE(inventory.has_value());
  EXPECT_EQ(inventory->preserved_unindexed_png, 1u);
  EXPECT_EQ(inventory->other, 1u);  // "a" is protected by its pin
  EXPECT_EQ(inventory->failures, 0u);

  const core::RetentionDays week{7, false};
  persistence::DeletionPlan plan = port.plan_deletion(week, kNow);
  EXPECT_EQ(plan.scope, persistence::DeletionScope::OlderThan);
  EXPECT_EQ(plan.days, 7u);
  EXPECT_EQ(plan.record_ids, std::vector<std::string>{"b"});
  EXPECT_EQ(plan.protected_kept, 1u);
  EXPECT_EQ(port.plan_deletion(std::nullopt, kNow).scope, persistence::DeletionScope::All);
  EXPECT_EQ(port.plan_deletion_of({"a", "b"}, kNow).record_ids, (std::vector<std::string>{"b"}));

  persistence::ReleaseReport released = port.release_active_drop_batch({"a", "y"});
  EXPECT_TRUE(released.index_saved.has_value());
  EXPECT_EQ(released.not_indexed, 1u);
  EXPECT_EQ(released.rollbacks_failed, 0u);

  auto shared = std::make_shared<const persistence::DeletionPlan>(plan);
  persistence::DeletionBatchReport batch = port.execute_deletion_batch(shared, 0, 1);
  EXPECT_EQ(batch.deleted, std::vector<std::string>{"b"});
  EXPECT_FALSE(fixture.capture_file_exists("b.png"));

  persistence::CleanupBatchReport step = port.cleanup_batch({}, {}, week, kNow);
  EXPECT_EQ(step.handled, (std::vector<std::string>{"kept"}));  // "a" was deleted
  EXPECT_EQ(step.failures, 0u);
  EXPECT_FALSE(step.reached_end);
  EXPECT_TRUE(port.cleanup_batch({"kept"}, step.next, week, kNow).reached_end);
  EXPECT_EQ(port.cleanup_prompt_files(kNow, week), 0u);
  EXPECT_EQ(port.rotate_diagnostic_logs(kNow), 0u);  // no log folder yet

  port.pin_active_drop_batch({"kept"});
  // A capture stored meanwhile takes the pin into the file, which the release must clear.
  ASSERT_TRUE(fixture.store().store_capture("PNG"));
  fixture.fs.fail_writes = true;
  EXPECT_FALSE(port.release_active_drop_batch({"kept"}).index_saved.has_value());
  fs::remove_all(fixture.captures());
  EXPECT_FALSE(port.inventory().has_value());
}

TEST(WorkerCaptureStore, TheWorkersJobsRunThroughTheRealStore) {
  StoreFixture fixture;
  std::string records;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "c" + std::to_string(i) + ".png";
    fixture.write_capture(name);
    records += (i ? "," : "") + record_json("cap-" + std::to_string(i), name, kLongAgo);
  }
  fixture.write_capture("stray.png");
  fixture.write_index(records);
  fixture.open();

  support::BlockingPool pool("worker-store-test", 2);
  persistence::StoreContext context;
  context.dir = std::const_pointer_cast<persistence::DomainDir>(fixture.domain_dir());
  context.capture_store = std::make_shared<WorkerCaptureStore>(fixture.shared_store());
  context.pool = &pool;

  // Deleting every capture: three slices of the plan (one index write each), all gone.
  const int writes_before = fixture.fs.writes;
  auto [ticket, receiver] = core::DeletionTicket::make();
  core::CaptureDeletionWork work{
      kNow, std::nullopt, {core::CaptureDeletionScope::All{}}, ticket, true};
  EXPECT_EQ(persistence::delete_captures(context, core::persist::DeleteCaptures{work}, true),
            core::PortOutcome::done());
  auto outcome = receiver.try_receive();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->images_planned, 600u);
  EXPECT_EQ(outcome->deleted, 600u);
  EXPECT_EQ(fixture.fs.writes - writes_before, 3);
  EXPECT_EQ(outcome->root, fixture.captures().string());
  EXPECT_NE(fixture.index_text().find("\"records\":[]"), std::string::npos);

  // The start-up sweep preserves the stray PNG and reports no problem.
  EXPECT_EQ(persistence::run_startup_sweep(context, core::persist::StartupSweep{kNow, {7, false}}),
            core::PortOutcome::done());
  EXPECT_TRUE(fixture.capture_file_exists("stray.png"));
}

// Deleting Drops takes out of the index the references to screenshots of the user's that
// only those Drops held, every one when all are deleted, so that a list of captures at its
// bound has room again; the screenshots themselves stay, and so does a reference the Drop
// in flight or a registration under way holds. Shortening the retention deletes old files
// of Tarnwick's own and leaves references alone.
TEST(WorkerCaptureStore, DeletedDropsTakeTheirScreenshotReferencesButNeverTheScreenshots) {
  struct Case {
    const char* why;
    core::CaptureDeletionScope scope;
    std::vector<std::string> left;  // "claimed" stands for the registration's id
  };
  const Case cases[] = {
      {"the Drop's captures",
       {core::CaptureDeletionScope::Ids{{"own", "ref", "pinned", "claimed", "odd"}}},
       {"pinned", "odd", "claimed"}},
      {"every Drop", {core::CaptureDeletionScope::All{}}, {"pinned", "odd", "claimed"}},
      {"a shorter retention",
       {core::CaptureDeletionScope::OlderThan{{1, false}}},
       {"ref", "pinned", "odd", "claimed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    StoreFixture fixture;
    const fs::path pictures = fixture.root() / "Pictures";
    fs::create_directories(pictures);
    for (const char* name : {"ref.png", "pinned.png", "claimed.png"}) {
      std::ofstream(pictures / name) << "shot";
    }
    fixture.write_capture("own.png");
    fixture.write_index(
        record_json("own", "own.png", kLongAgo) + "," +
        record_json("ref", (pictures / "ref.png").string(), kLongAgo, "External") + "," +
        record_json("pinned", (pictures / "pinned.png").string(), kLongAgo, "External") + "," +
        record_json("odd", "odd.png", kLongAgo, "Imported"));
    fixture.open();
    fixture.store().pin_active_drop_batch({"pinned"});
    const auto claimed =
        fixture.store().register_external_blocking((pictures / "claimed.png").string(), kNow);
    ASSERT_TRUE(claimed.has_value());

    support::BlockingPool pool("worker-store-test", 2);
    persistence::StoreContext context;
    context.dir = std::const_pointer_cast<persistence::DomainDir>(fixture.domain_dir());
    context.capture_store = std::make_shared<WorkerCaptureStore>(fixture.shared_store());
    context.pool = &pool;
    core::CaptureDeletionScope scope = c.scope;
    if (auto* ids = std::get_if<core::CaptureDeletionScope::Ids>(&scope.value)) {
      std::replace(ids->capture_ids.begin(), ids->capture_ids.end(), std::string("claimed"),
                   claimed->id);
    }
    auto [ticket, receiver] = core::DeletionTicket::make();
    core::CaptureDeletionWork work{kNow, std::nullopt, scope, ticket, true};
    EXPECT_EQ(persistence::delete_captures(context, core::persist::DeleteCaptures{work}, true),
              core::PortOutcome::done());
    auto outcome = receiver.try_receive();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->images_planned, 1u);  // files only: the references are no images
    EXPECT_EQ(outcome->deleted, 1u);
    EXPECT_FALSE(outcome->index_save_failed);

    std::vector<std::string> left = fixture.store().with_index([](const auto& records) {
      std::vector<std::string> ids;
      for (const auto& record : records) ids.push_back(record.id);
      return ids;
    });
    std::replace(left.begin(), left.end(), claimed->id, std::string("claimed"));
    EXPECT_EQ(left, c.left);
    for (const char* name : {"ref.png", "pinned.png", "claimed.png"}) {
      EXPECT_TRUE(fs::exists(pictures / name)) << name;
    }
  }
}

TEST(WorkerCaptureStore, TheStartupSweepCountsWhatTheRealStoreCouldNotClean) {
  StoreFixture fixture;
  fixture.open();
  RealStoreJobs jobs(fixture);
  const fs::path logs = fixture.cache_root() / "diagnostic-logs";
  fs::create_directories(logs);

  // Logs over the size limit lose their oldest; nothing else to do.
  std::ofstream(logs / "tarnwick-1.log") << "";
  fs::resize_file(logs / "tarnwick-1.log", 46 * 1024 * 1024);
  std::ofstream(logs / "tarnwick-2.log") << "";
  fs::resize_file(logs / "tarnwick-2.log", 1024 * 1024);
  EXPECT_EQ(jobs.sweep(), core::PortOutcome::done());
  EXPECT_FALSE(fs::exists(logs / "tarnwick-1.log"));
  EXPECT_TRUE(fs::exists(logs / "tarnwick-2.log"));

  // A log with a second link, a request name that is a link, and a stray PNG.
  fs::create_hard_link(logs / "tarnwick-2.log", fixture.root() / "second-link");
  fs::create_directories(fixture.cache_root() / "drop-requests");
  fs::create_symlink(fixture.root(),
                     fixture.cache_root() / "drop-requests" / "request-0000000000000001.txt");
  fixture.write_capture("stray.png");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(jobs.sweep(),
            cleanup_incomplete("Could not finish 1 capture cleanup operation(s); Tarnwick will "
                               "retry next launch. Could not rotate 1 diagnostic log file(s); "
                               "Tarnwick will retry next launch."));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: capture cleanup preserved 1 unindexed PNG file(s)\n");
  EXPECT_TRUE(fixture.capture_file_exists("stray.png"));
}

TEST(WorkerCaptureStore, PinsAndReleasesRunTheDeferredRollbackOfARegisteredScreenshot) {
  StoreFixture fixture;
  fixture.write_capture("a.png");
  fixture.write_index(record_json("a", "a.png", kLongAgo));
  fixture.open();
  RealStoreJobs jobs(fixture);
  const fs::path shot = fixture.root() / "Screenshot.png";
  std::ofstream(shot) << "screenshot";
  auto registered =
      fixture.store().register_external_blocking(shot.string(), "2026-03-04T05:00:00Z");
  ASSERT_TRUE(registered.has_value()) << registered.error().message();
  const std::string id = registered->id;
  ASSERT_EQ(fixture.store().adopt_external_registration(*registered, core::DropId{4}),
            AdoptOutcome::Adopted);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(
      persistence::pin_captures(jobs.context, core::persist::PinCaptures{{id, "gone"}, "drop-4"}),
      core::PortOutcome::done());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: drop-4 joined 1 capture id(s) that were not present in the capture index\n");

  // The Drop is abandoned while its capture is pinned: the record waits for the release.
  ASSERT_EQ(fixture.store()
                .rollback_external_registration_blocking(id, registered->token, core::DropId{4})
                .value(),
            ExternalRegistrationRollback::Kept);
  // The pin never reached the file, so the release writes nothing; both tries of the
  // rollback's write fail.
  fixture.fs.fail_from_write = fixture.fs.writes + 1;
  const core::DropRelease release{{id}, {}, core::DropId{4}};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(persistence::release_captures(jobs.context, core::persist::ReleaseCaptures{release}),
            (core::PortOutcome{core::PortOutcome::Kind::ScreenshotRecordsNotUpdated,
                               "Tarnwick could not finish updating its screenshot records."}));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("tarnwick: a deferred screenshot registration rollback failed: ", 0), 0u)
      << log;
  EXPECT_TRUE(fixture.index_text().find(id) != std::string::npos);

  // The next release runs it again, and the record goes; the screenshot stays.
  fixture.fs.fail_from_write.reset();
  EXPECT_EQ(persistence::release_captures(jobs.context, core::persist::ReleaseCaptures{release}),
            core::PortOutcome::done());
  EXPECT_EQ(fixture.index_text().find(id), std::string::npos);
  EXPECT_TRUE(fs::exists(shot));

  // A release whose own index write fails: a capture stored during the Drop took its pin
  // into the file.
  persistence::pin_captures(jobs.context, core::persist::PinCaptures{{"a"}, "drop-5"});
  ASSERT_TRUE(fixture.store().store_capture("PNG"));
  fixture.fs.fail_writes = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(persistence::release_captures(
                jobs.context, core::persist::ReleaseCaptures{{{"a"}, {}, core::DropId{5}}}),
            (core::PortOutcome{core::PortOutcome::Kind::NotSaved,
                               "Tarnwick could not record that a drop had finished with a "
                               "screenshot, so that screenshot will not be cleaned up "
                               "automatically until the next launch."}));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(jobs.context.not_durable);
}

}  // namespace
}  // namespace tarnwick::capture_store
