// The storage worker's port served by the real store in a temporary folder: each call,
// and the worker's own start-up sweep and deletion jobs running through it.

#include "src/capture_store/worker_capture_store.hpp"

#include <gtest/gtest.h>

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

  persistence::CleanupBatchReport step = port.cleanup_batch({}, week, kNow);
  EXPECT_EQ(step.handled, (std::vector<std::string>{"kept"}));  // "a" was deleted
  EXPECT_EQ(step.failures, 0u);
  EXPECT_FALSE(step.reached_end);
  EXPECT_TRUE(port.cleanup_batch({"kept"}, week, kNow).reached_end);
  EXPECT_EQ(port.cleanup_prompt_files(kNow, week), 0u);
  EXPECT_EQ(port.rotate_diagnostic_logs(kNow), 0u);

  fixture.fs.fail_writes = true;
  port.pin_active_drop_batch({"kept"});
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
  EXPECT_EQ(persistence::delete_captures(context, core::persist::DeleteCaptures{work}),
            core::PortOutcome::done());
  auto outcome = receiver.try_receive();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->images_planned, 600u);
  EXPECT_EQ(outcome->deleted, 600u);
  EXPECT_EQ(fixture.fs.writes - writes_before, 3);
  EXPECT_EQ(outcome->root, fixture.captures().string());
  EXPECT_NE(fixture.index_text().find("\"records\": []"), std::string::npos);

  // The start-up sweep preserves the stray PNG and reports no problem.
  EXPECT_EQ(persistence::run_startup_sweep(context, core::persist::StartupSweep{kNow, {7, false}}),
            core::PortOutcome::done());
  EXPECT_TRUE(fixture.capture_file_exists("stray.png"));
}

}  // namespace
}  // namespace tarnwick::capture_store
