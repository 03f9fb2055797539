// Store operations on real files: storing with its compensation and residues, undoing
// an import, pins and releases, lookups, the inventory and retention steps.

#include "src/capture_store/capture_store.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "src/capture_store/store_fixture.hpp"

namespace tarnwick::capture_store {
namespace {

namespace fs = std::filesystem;
using testing::record_json;
using testing::StoreFixture;

std::vector<std::string> record_ids(CaptureStore& store) {
  return store.with_index([](const std::vector<CaptureRecord>& records) {
    std::vector<std::string> ids;
    for (const CaptureRecord& record : records) ids.push_back(record.id);
    return ids;
  });
}

std::size_t files_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(StoreCapture, WritesTheFileAndAppendsTheRecord) {
  StoreFixture fixture;
  fixture.open();
  auto stored = fixture.store().store_capture("PNGDATA");
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_EQ(stored->id, "cap-1");
  EXPECT_EQ(stored->file_name, "capture-20260304-050607-000.png");
  EXPECT_EQ(stored->path, fixture.captures() / stored->file_name);
  EXPECT_EQ(stored->created_at, "2026-03-04T05:06:07.000+00:00");
  EXPECT_EQ(stored->byte_size, 7u);
  std::ifstream in(stored->path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PNGDATA");

  // Same millisecond: the next name; the index on disk holds both.
  auto second = fixture.store().store_capture("x");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->file_name, "capture-20260304-050607-000-1.png");
  const std::string text = fixture.index_text();
  EXPECT_NE(text.find("\"id\":\"cap-1\""), std::string::npos);
  EXPECT_NE(text.find("\"path\":\"capture-20260304-050607-000-1.png\""), std::string::npos);
  EXPECT_NE(text.find("\"origin\":\"Internal\""), std::string::npos);
}

TEST(StoreCapture, FailuresRemoveTheFileAndSayWhatIsLeft) {
  struct Case {
    bool removal_fails;
    bool ids_collide;
    std::string message_end;
  };
  const Case cases[] = {
      // The index write fails and the file goes again: nothing is left.
      {false, false, "the capture index could not be updated: "},
      // The file has gained a second link by then, so the removal is refused.
      {true, false,
       "was left behind because it could not be removed: the cache target has "
       "multiple hard links)"},
      // Every id drawn is taken.
      {false, true, "no unused capture id was found after 8 attempts"},
  };
  for (const Case& c : cases) {
    StoreFixture fixture;
    fixture.write_index(record_json("cap-1", "old.png", "t"));
    fixture.write_capture("old.png");
    fixture.open();
    if (c.ids_collide) {
      fixture.random.queued = {1, 1, 1, 1, 1, 1, 1, 1};
    } else {
      fixture.fs.fail_writes = true;
    }
    if (c.removal_fails) {
      fixture.fs.during_failed_write = [&] {
        fs::create_hard_link(fixture.captures() / "capture-20260304-050607-000.png",
                             fixture.cache_root() / "elsewhere.png");
      };
    }
    const std::string before = fixture.index_text();
    auto stored = fixture.store().store_capture("PNG");
    ASSERT_FALSE(stored.has_value());
    const CaptureStoreError& error = stored.error();
    const std::string message = error.message();
    EXPECT_TRUE(message.starts_with("the capture was not stored: ")) << message;
    if (c.removal_fails) {
      EXPECT_EQ(error.residue.kind, CaptureResidue::Kind::UnreferencedFile);
      EXPECT_EQ(error.residue.file_name, "capture-20260304-050607-000.png");
      EXPECT_TRUE(message.ends_with(" (capture-20260304-050607-000.png " + c.message_end))
          << message;
      EXPECT_TRUE(fixture.capture_file_exists("capture-20260304-050607-000.png"));
    } else {
      EXPECT_EQ(error.residue.kind, CaptureResidue::Kind::Nothing);
      EXPECT_NE(message.find(c.message_end), std::string::npos) << message;
      EXPECT_EQ(files_in(fixture.captures()), 1u) << message;  // only old.png
    }
    EXPECT_EQ(error.cause.kind,
              c.ids_collide ? CaptureFailure::Kind::IdSpaceExhausted : CaptureFailure::Kind::Index);
    EXPECT_EQ(record_ids(fixture.store()), std::vector<std::string>{"cap-1"});
    EXPECT_EQ(fixture.index_text(), before);
  }
}

TEST(StoreCapture, AWriteThatFailsOrNeverFinishes) {
  StoreFixture fixture;
  fixture.open();
  fixture.fs.byte_writes = testing::IndexWriteFaults::ByteWrites::Fail;
  auto failed = fixture.store().store_capture("PNG");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().cause.kind, CaptureFailure::Kind::Write);
  EXPECT_EQ(failed.error().residue.kind, CaptureResidue::Kind::Nothing);
  EXPECT_EQ(
      failed.error().message(),
      "the capture was not stored: the capture file could not be written: Input/output error");
  EXPECT_EQ(files_in(fixture.captures()), 0u);

  // A job that dies on the pool cannot tell what it left.
  fixture.fs.byte_writes = testing::IndexWriteFaults::ByteWrites::Throw;
  support::BlockingPool pool("store-test", 1);
  auto lost = fixture.store().create(pool, "PNG");
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().cause.kind, CaptureFailure::Kind::Interrupted);
  EXPECT_EQ(lost.error().message(),
            "the capture was not stored: the capture did not run to completion: the disk "
            "vanished (whether a capture file was left behind is not known)");
  EXPECT_TRUE(record_ids(fixture.store()).empty());
}

TEST(StoreCapture, ANameThatCannotBeCreatedLeavesNothing) {
  StoreFixture fixture;
  fixture.open();
  fs::remove_all(fixture.captures());
  std::ofstream(fixture.captures()) << "a file where the folder was";
  auto stored = fixture.store().store_capture("PNG");
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().cause.kind, CaptureFailure::Kind::Name);
  EXPECT_EQ(stored.error().residue.kind, CaptureResidue::Kind::Nothing);
  EXPECT_EQ(stored.error().message(),
            "the capture was not stored: capture-20260304-050607-000.png could not be created: "
            "Not a directory");
}

TEST(PendingOwnedImport, RollsBackOnlyTheUntouchedRecord) {
  StoreFixture fixture;
  fixture.open();
  support::BlockingPool pool("import-test", 1);
  auto pending = fixture.store().create_pending_owned_import(pool, "PNG");
  ASSERT_TRUE(pending.has_value());
  const StoredCapture capture = pending->capture();

  auto first = fixture.store().rollback_pending_owned_import_blocking(
      capture.id, capture.file_name, capture.byte_size, capture.created_at);
  EXPECT_EQ(first, PendingOwnedImportRollback::Removed);
  EXPECT_FALSE(fixture.capture_file_exists(capture.file_name));
  EXPECT_TRUE(record_ids(fixture.store()).empty());
  EXPECT_EQ(std::move(*pending).rollback(pool), PendingOwnedImportRollback::Kept);

  // An import the user revealed is no longer the import's to take back.
  auto exported = fixture.store().create_pending_owned_import(pool, "PNG2");
  ASSERT_TRUE(exported.has_value());
  ASSERT_TRUE(fixture.store().commit_export_blocking(exported->capture().id).has_value());
  EXPECT_EQ(std::move(*exported).rollback(pool), PendingOwnedImportRollback::Kept);
  EXPECT_TRUE(fixture.capture_file_exists(exported->capture().file_name));
  EXPECT_EQ(record_ids(fixture.store()).size(), 1u);

  // A failed index write changes nothing.
  auto unsaved = fixture.store().create_pending_owned_import(pool, "PNG3");
  ASSERT_TRUE(unsaved.has_value());
  fixture.fs.fail_writes = true;
  auto persist = std::move(*unsaved).rollback(pool);
  ASSERT_FALSE(persist.has_value());
  EXPECT_EQ(persist.error().kind, PendingOwnedImportRollbackError::Kind::Persist);
  EXPECT_EQ(record_ids(fixture.store()).size(), 2u);
}

// A pin stays in memory, so a Drop writes the index once: when its capture is stored.
// Its release writes again only to clear a pin that some write took into the file.
TEST(ActiveDropPins, AReleaseWritesOnlyToClearAPinTheFileHolds) {
  StoreFixture fixture;
  fixture.write_capture("a.png");
  fixture.write_index(record_json("a", "a.png", "t"));
  fixture.open();
  const int at_open = fixture.fs.writes;
  auto pinned_in_file = [&] {
    return fixture.index_text().find("\"activeDrop\":true") != std::string::npos;
  };

  // A Drop of a new capture: one write.
  auto stored = fixture.store().store_capture("PNG");
  ASSERT_TRUE(stored);
  EXPECT_EQ(fixture.store().pin_active_drop_batch({stored->id}).pinned, 1u);
  ASSERT_TRUE(fixture.store().release_active_drop_batch({stored->id}));
  EXPECT_EQ(fixture.fs.writes, at_open + 1);
  EXPECT_FALSE(pinned_in_file());

  CaptureBatchPin pin = fixture.store().pin_active_drop_batch({"a", "a", "x"});
  EXPECT_EQ(pin.pinned, 1u);
  EXPECT_EQ(pin.already_pinned, 1u);
  EXPECT_EQ(pin.unknown, 1u);
  auto released = fixture.store().release_active_drop_batch({"a"});
  ASSERT_TRUE(released.has_value());
  EXPECT_EQ(released->released, 1u);
  auto again = fixture.store().release_active_drop_batch({"a", "y"});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->not_pinned, 1u);
  EXPECT_EQ(again->unknown, 1u);
  EXPECT_EQ(fixture.fs.writes, at_open + 1);

  // A capture stored while a is pinned takes the pin into the file; a's release clears it.
  fixture.store().pin_active_drop_batch({"a"});
  ASSERT_TRUE(fixture.store().store_capture("PNG"));
  EXPECT_TRUE(pinned_in_file());
  ASSERT_TRUE(fixture.store().release_active_drop_batch({"a"}));
  EXPECT_EQ(fixture.fs.writes, at_open + 3);
  EXPECT_FALSE(pinned_in_file());

  // A failed write keeps the flag in memory.
  fixture.store().pin_active_drop_batch({"a"});
  ASSERT_TRUE(fixture.store().store_capture("PNG"));
  fixture.fs.fail_writes = true;
  EXPECT_FALSE(fixture.store().release_active_drop_batch({"a"}).has_value());
  EXPECT_EQ(fixture.store().pin_active_drop_batch({"a"}).already_pinned, 1u);
}

// A pin left in the file by a run that ended during a Drop is cleared by the capture's
// next release.
TEST(ActiveDropPins, APinAnEarlierRunLeftIsClearedByItsRelease) {
  StoreFixture fixture;
  fixture.write_capture("b.png");
  fixture.write_index(record_json("b", "b.png", "t", "Internal", true));
  fixture.open();
  const int at_open = fixture.fs.writes;
  fixture.store().pin_active_drop_batch({"b"});
  ASSERT_TRUE(fixture.store().release_active_drop_batch({"b"}));
  EXPECT_EQ(fixture.fs.writes, at_open + 1);
  EXPECT_EQ(fixture.index_text().find("\"activeDrop\":true"), std::string::npos);
}

TEST(CaptureLookups, OriginAndContextBundleAvailability) {
  StoreFixture fixture;
  fixture.write_capture("a.png");
  fixture.write_capture("gone-later.png");
  fixture.write_index(record_json("a", "a.png", "t") + "," +
                      record_json("gone", "gone-later.png", "t") + "," +
                      record_json("ext", "relative.png", "t", "External") + "," +
                      record_json("other", "a.png", "t", "Scanner"));
  fixture.open();
  fs::remove(fixture.captures() / "gone-later.png");

  EXPECT_EQ(fixture.store().recorded_origin_is_internal("a"), true);
  EXPECT_EQ(fixture.store().recorded_origin_is_internal("ext"), false);
  EXPECT_EQ(fixture.store().recorded_origin_is_internal("other"), std::nullopt);
  EXPECT_EQ(fixture.store().recorded_origin_is_internal("none"), std::nullopt);

  using core::ContextBundleAvailability;
  EXPECT_EQ(fixture.store().context_bundle_item("a").availability,
            ContextBundleAvailability::Available);
  EXPECT_EQ(fixture.store().context_bundle_item("none").availability,
            ContextBundleAvailability::UnknownCapture);
  EXPECT_EQ(fixture.store().context_bundle_item("gone").availability,
            ContextBundleAvailability::MissingFile);
  EXPECT_EQ(fixture.store().context_bundle_item("ext").availability,
            ContextBundleAvailability::ValidationFailed);
}

TEST(CaptureInventory, CountsUnindexedPngsAndDeletesNothing) {
  StoreFixture fixture;
  fixture.write_capture("indexed.png");
  fixture.write_capture("stray.png");
  fixture.write_capture("STRAY.PNG");
  fixture.write_capture("notes.txt");
  fixture.write_capture(std::string("bad-\xff.png"));
  fixture.write_index(record_json("a", "indexed.png", "t", "Internal", false, true) + "," +
                      record_json("b", "x.png", "t", "External", false, true));
  fixture.open();
  auto counts = fixture.store().inventory();
  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  EXPECT_EQ(counts->unindexed, 1u);
  EXPECT_EQ(counts->protected_records, 1u);  // External records are not counted
  EXPECT_EQ(counts->unreadable, 1u);
  EXPECT_EQ(files_in(fixture.captures()), 5u);

  fs::remove_all(fixture.captures());
  EXPECT_FALSE(fixture.store().inventory().has_value());
}

TEST(RetentionSteps, AgesCompareToTheNanosecond) {
  const std::string now = "2026-03-04T05:06:07.000000000Z";
  StoreFixture fixture;
  for (const char* name : {"exact.png", "older.png", "protected.png", "bad.png"}) {
    fixture.write_capture(name);
  }
  fixture.write_index(
      record_json("exact", "exact.png", "2026-02-25T05:06:07Z") + "," +
      record_json("older", "older.png", "2026-02-25T05:06:06.999999999Z") + "," +
      record_json("protected", "protected.png", "2020-01-01T00:00:00Z", "Internal", false, true) +
      "," + record_json("bad", "bad.png", "last week") + "," +
      record_json("ext", "/x/old.png", "2000-01-01T00:00:00Z", "External") + "," +
      // Expired, but its path may not be touched.
      record_json("deep", "sub/old.png", "2000-01-01T00:00:00Z"));
  fixture.open();

  CleanupBatch step = fixture.store().cleanup_batch(now, 7, {});
  EXPECT_EQ(step.examined, 6u);
  EXPECT_EQ(step.deleted, 1u);
  EXPECT_EQ(step.unparsable, 1u);
  EXPECT_EQ(step.failed, 1u);
  EXPECT_FALSE(step.complete);
  EXPECT_FALSE(step.index_save_failed);
  EXPECT_FALSE(fixture.capture_file_exists("older.png"));
  EXPECT_TRUE(fixture.capture_file_exists("exact.png"));
  EXPECT_TRUE(fixture.capture_file_exists("bad.png"));
  EXPECT_EQ(record_ids(fixture.store()),
            (std::vector<std::string>{"exact", "protected", "bad", "ext", "deep"}));

  // A file that goes after open is forgotten, even though it is protected.
  fs::remove(fixture.captures() / "protected.png");
  std::set<std::string> visited;
  CleanupBatch forget = fixture.store().cleanup_batch(now, 7, visited);
  EXPECT_EQ(forget.forgotten, 1u);
  EXPECT_EQ(forget.deleted, 0u);
  visited.insert(forget.visited.begin(), forget.visited.end());
  EXPECT_TRUE(fixture.store().cleanup_batch(now, 7, visited).complete);
}

TEST(RetentionSteps, SixHundredExpiredRecordsTakeThreeStepsAndAFourthFindsTheEnd) {
  struct Case {
    const char* why;
    bool follow_cursor;
  };
  const Case cases[] = {
      // Each step looks from the front, passing over what was visited.
      {"from the front", false},
      // Each step starts where the last one left off, as the storage worker drives them:
      // a step's own deletions move the records after it towards the front, and a cursor
      // that counted them as done before it was made would pass over that many records.
      {"from the cursor", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    StoreFixture fixture;
    std::string records;
    for (int i = 0; i < 600; ++i) {
      const std::string name = "c" + std::to_string(i) + ".png";
      fixture.write_capture(name);
      if (i > 0) records += ",";
      records += record_json("cap-" + std::to_string(i), name, "2020-01-01T00:00:00Z");
    }
    fixture.write_capture("unindexed.png");
    fixture.write_index(records);
    fixture.open();

    std::vector<std::uint64_t> examined;
    std::uint64_t deleted = 0;
    std::set<std::string> visited;
    persistence::CleanupCursor from;
    for (;;) {
      CleanupBatch step =
          fixture.store().cleanup_batch("2026-03-04T05:06:07Z", 1, visited,
                                        c.follow_cursor ? from : persistence::CleanupCursor{});
      if (step.complete) break;
      examined.push_back(step.examined);
      deleted += step.deleted;
      EXPECT_EQ(step.deleted, step.examined);
      visited.insert(step.visited.begin(), step.visited.end());
      from = step.next;
      ASSERT_LT(examined.size(), 4u);
    }
    EXPECT_EQ(examined, (std::vector<std::uint64_t>{256, 256, 88}));
    EXPECT_EQ(deleted, 600u);
    EXPECT_EQ(files_in(fixture.captures()), 1u);
    EXPECT_TRUE(fixture.capture_file_exists("unindexed.png"));
    EXPECT_NE(fixture.index_text().find("\"records\":[]"), std::string::npos);
  }
}

TEST(RetentionSteps, AFailedIndexWriteIsFlaggedAndTheFilesStayDeleted) {
  StoreFixture fixture;
  fixture.write_capture("old.png");
  fixture.write_index(record_json("old", "old.png", "2020-01-01T00:00:00Z"));
  fixture.open();
  fixture.fs.fail_writes = true;
  CleanupBatch step = fixture.store().cleanup_batch("2026-03-04T05:06:07Z", 1, {});
  EXPECT_TRUE(step.index_save_failed);
  EXPECT_EQ(step.deleted, 1u);
  EXPECT_FALSE(fixture.capture_file_exists("old.png"));
  EXPECT_EQ(record_ids(fixture.store()), std::vector<std::string>{"old"});
}

// Each step picks up where the one before it stopped, as the storage worker drives them:
// records that others remove or add between the steps are neither missed nor looked at
// twice, and no step passes over more records it had seen than were removed meanwhile
// (a cleanup that looked for its next records from the front each time grew with the
// square of the index).
TEST(RetentionSteps, EachStepResumesWhereTheLastStoppedWhateverOthersRemoveOrAdd) {
  const std::string now = "2026-03-04T05:06:07Z";
  StoreFixture fixture;
  std::string records;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "c" + std::to_string(i) + ".png";
    fixture.write_capture(name);
    if (i > 0) records += ",";
    records += record_json("kept-" + std::to_string(i), name, "2026-03-01T00:00:00Z");
  }
  fixture.write_index(records);
  fixture.open();
  CaptureStore& store = fixture.store();
  const auto remove = [&](std::vector<std::string> ids) {
    const DeletionPlan plan = store.plan_deletion_of(ids, now);
    ASSERT_EQ(store.execute_deletion_batch(plan, plan.record_ids).deleted.size(), ids.size());
  };

  std::set<std::string> visited;
  std::vector<std::string> seen_twice;
  std::uint64_t revisited = 0;
  persistence::CleanupCursor from;
  for (int step_number = 0;; ++step_number) {
    ASSERT_LT(step_number, 8);
    CleanupBatch step = store.cleanup_batch(now, 7, visited, from);
    if (step.complete) break;
    revisited += step.revisited;
    for (const std::string& id : step.visited) {
      if (!visited.insert(id).second) seen_twice.push_back(id);
    }
    from = step.next;
    if (step_number == 0) {
      // Ten records the first step looked at, and ten it has not reached yet.
      std::vector<std::string> gone;
      for (int i = 0; i < 10; ++i) gone.push_back("kept-" + std::to_string(i));
      for (int i = 900; i < 910; ++i) gone.push_back("kept-" + std::to_string(i));
      remove(gone);
    }
    if (step_number == 1) {
      ASSERT_TRUE(store.store_capture("png"));
    }
  }

  EXPECT_EQ(seen_twice, std::vector<std::string>{});
  const std::vector<std::string> left = record_ids(store);
  EXPECT_EQ(left.size(), 981u);  // 1000, less 20, and the new one
  std::set<std::string> expected(left.begin(), left.end());
  for (int i = 0; i < 10; ++i) expected.insert("kept-" + std::to_string(i));  // seen, then gone
  EXPECT_EQ(visited, expected) << "a record was missed, or one removed before its step was seen";
  EXPECT_LE(revisited, 10u);
}

}  // namespace
}  // namespace tarnwick::capture_store
