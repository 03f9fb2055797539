// Reading, export marking and deletion on real files: links and hard links refused,
// vanished files, protected and exported captures, and what execution re-checks.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <limits>

#include "src/capture_store/capture_store.hpp"
#include "src/capture_store/store_fixture.hpp"

namespace tarnwick::capture_store {
namespace {

namespace fs = std::filesystem;
using ExportKind = CaptureExportError::Kind;
using testing::record_json;
using testing::StoreFixture;

// The lookup's error kind of a preview read; none when it read the file or its lookup
// passed.
std::optional<ExportKind> preview_refusal(CaptureStore& store, const std::string& id) {
  auto read = store.read_preview(id);
  if (read || read.error().kind != PreviewReadFailure::Kind::Lookup) return std::nullopt;
  return read.error().lookup.kind;
}

// What prepare_export and read_preview answer: none for success, else the error kind.
struct Readings {
  std::optional<ExportKind> exported;
  std::optional<ExportKind> previewed;
};

Readings read_both(CaptureStore& store, const std::string& id) {
  Readings readings;
  if (auto resolved = store.prepare_export(id); !resolved)
    readings.exported = resolved.error().kind;
  readings.previewed = preview_refusal(store, id);
  return readings;
}

TEST(CaptureReading, RefusesAnythingButThePlainFileTheRecordNames) {
  StoreFixture fixture;
  const fs::path user = fixture.root() / "user";
  fs::create_directories(user / "shots");
  std::ofstream(user / "shots" / "ok.png") << "ok";
  std::ofstream(user / "shots" / "linked.png") << "two links";
  fs::create_hard_link(user / "shots" / "linked.png", user / "other.png");
  std::ofstream(user / "shots" / "moved.png") << "moved";
  fs::create_directories(user / "real");
  std::ofstream(user / "real" / "through.png") << "t";
  fs::create_directory_symlink(user / "real", user / "via");
  fixture.write_capture("internal.png");
  fixture.write_capture("target.png");
  fs::create_symlink(fixture.captures() / "target.png", fixture.captures() / "link.png");
  fixture.write_capture("removed.png");
  fixture.write_capture("cached.png");

  fixture.write_index(
      record_json("internal", "internal.png", "t") + "," + record_json("link", "link.png", "t") +
      "," + record_json("removed", "removed.png", "t") + "," +
      record_json("sub", "sub/x.png", "t") + "," +
      record_json("ext", (user / "shots" / "ok.png").string(), "t", "External") + "," +
      record_json("ext-links", (user / "shots" / "linked.png").string(), "t", "External") + "," +
      record_json("ext-via", (user / "via" / "through.png").string(), "t", "External") + "," +
      record_json("ext-dots", (user / "shots" / ".." / "shots" / "ok.png").string(), "t",
                  "External") +
      "," +
      record_json("ext-cache", (fixture.captures() / "cached.png").string(), "t", "External") +
      "," + record_json("ext-relative", "ok.png", "t", "External") + "," +
      record_json("ext-gone", (user / "gone.png").string(), "t", "External") + "," +
      record_json("other", "internal.png", "t", "Scanner"));
  fixture.open();
  fs::remove(fixture.captures() / "removed.png");

  struct Case {
    const char* id;
    Readings expected;
  };
  const std::optional<ExportKind> ok;
  const Case cases[] = {
      {"internal", {ok, ok}},
      {"ext", {ok, ok}},
      // A file replaced by a link is unusable, not missing.
      {"link", {ExportKind::Unusable, ExportKind::Unusable}},
      {"removed", {ExportKind::FileUnavailable, ExportKind::FileUnavailable}},
      {"sub", {ExportKind::Unusable, ExportKind::Unusable}},
      // A user's file linked elsewhere too.
      {"ext-links", {ExportKind::Unusable, ExportKind::Unusable}},
      // A folder on the way replaced by a link, or dots in the recorded path.
      {"ext-via", {ExportKind::Unusable, ExportKind::Unusable}},
      {"ext-dots", {ExportKind::Unusable, ExportKind::Unusable}},
      // A registered file may not be one of the cache's own.
      {"ext-cache", {ExportKind::Unusable, ExportKind::Unusable}},
      {"ext-relative", {ExportKind::Unusable, ExportKind::Unusable}},
      {"ext-gone", {ExportKind::FileUnavailable, ExportKind::FileUnavailable}},
      {"other", {ExportKind::Unusable, ExportKind::Unusable}},
      {"unknown", {ExportKind::NotIndexed, ExportKind::NotIndexed}},
  };
  for (const Case& c : cases) {
    Readings got = read_both(fixture.store(), c.id);
    EXPECT_EQ(got.exported, c.expected.exported) << c.id;
    EXPECT_EQ(got.previewed, c.expected.previewed) << c.id;
  }

  auto preview = fixture.store().read_preview("internal");
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->bytes, "png");
  EXPECT_EQ(preview->created_at, "t");
  EXPECT_EQ(fixture.store().read_preview("ext").value().bytes, "ok");
  auto resolved = fixture.store().prepare_preview("internal");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->capture.file_name, "internal.png");
  EXPECT_EQ(resolved->created_at, "t");
}

// Opening for the bytes happens under the index lock, or in the one look at a file
// outside the store: a named pipe in a capture's place must be refused at once, not wait
// there for a writer while every other job waits on the lock or the look.
TEST(CaptureReading, APipeInPlaceOfTheFileIsUnusableWithoutWaiting) {
  StoreFixture fixture;
  const fs::path user = fixture.root() / "user";
  fs::create_directories(user);
  ASSERT_EQ(::mkfifo((fixture.captures() / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((user / "pipe.png").c_str(), 0600), 0);
  fixture.write_index(record_json("internal", "pipe.png", "t") + "," +
                      record_json("ext", (user / "pipe.png").string(), "t", "External"));
  fixture.open();

  const std::pair<const char*, fs::path> pipes[] = {
      {"internal", fixture.captures() / "pipe.png"},
      {"ext", user / "pipe.png"},
  };
  for (const auto& [id, pipe] : pipes) {
    std::optional<ExportKind> refused;
    EXPECT_TRUE(testing::returns_without_a_writer(pipe, [&] {
      refused = preview_refusal(fixture.store(), id);
    })) << id;
    EXPECT_EQ(refused, ExportKind::Unusable) << id;
  }
}

TEST(CaptureReading, ErrorTexts) {
  CaptureExportError error;
  EXPECT_EQ(error.message(), "the capture is no longer in Tarnwick's index");
  error.kind = ExportKind::Unusable;
  EXPECT_EQ(error.message(), "the capture record cannot be used safely");
  error.kind = ExportKind::FileUnavailable;
  EXPECT_EQ(error.message(), "the capture file is no longer available");
  error.kind = ExportKind::Unreachable;
  EXPECT_EQ(error.message(),
            "the capture file did not answer in time; it may be on a disk or network share "
            "that stopped answering");
  error.kind = ExportKind::Inspect;
  error.inspect = IoError::of_errno(EACCES);
  EXPECT_EQ(error.message(), "the capture file could not be checked: Permission denied");
  error.kind = ExportKind::Interrupted;
  error.interrupted = "the job was dropped before it ran";
  EXPECT_EQ(error.message(),
            "the capture export did not finish: the job was dropped before it ran");
}

TEST(CaptureReading, TheAvailabilityOfAnImageComesFromTheReadingError) {
  using Availability = core::ContextBundleAvailability;
  struct Case {
    ExportKind error;
    Availability availability;
  };
  const Case cases[] = {
      {ExportKind::NotIndexed, Availability::UnknownCapture},
      {ExportKind::FileUnavailable, Availability::MissingFile},
      // A share that did not answer may answer later: not the same as a file gone.
      {ExportKind::Unreachable, Availability::Unreachable},
      // Every other failure: the image failed the store's checks.
      {ExportKind::Unusable, Availability::ValidationFailed},
      {ExportKind::Inspect, Availability::ValidationFailed},
      {ExportKind::Persist, Availability::ValidationFailed},
      {ExportKind::Interrupted, Availability::ValidationFailed},
  };
  for (const Case& c : cases) {
    CaptureExportError error;
    error.kind = c.error;
    SCOPED_TRACE(error.message());
    EXPECT_EQ(error.availability(), c.availability);
  }
}

TEST(CaptureExport, MarksInternalCapturesOnce) {
  StoreFixture fixture;
  fixture.write_capture("a.png");
  fixture.write_index(record_json("a", "a.png", "t") + "," +
                      record_json("ext", "/x/y.png", "t", "External"));
  fixture.open();
  support::BlockingPool pool("export-test", 1);
  const int writes = fixture.fs.writes;
  EXPECT_TRUE(fixture.store().commit_export(pool, "a").has_value());
  EXPECT_TRUE(fixture.store().commit_export(pool, "a").has_value());
  EXPECT_EQ(fixture.fs.writes, writes + 1);
  EXPECT_NE(fixture.index_text().find("\"userExported\":true"), std::string::npos);
  EXPECT_EQ(fixture.store().commit_export_blocking("ext").error().kind, ExportKind::Unusable);
  EXPECT_EQ(fixture.store().commit_export_blocking("nope").error().kind, ExportKind::NotIndexed);

  StoreFixture failing;
  failing.write_capture("a.png");
  failing.write_index(record_json("a", "a.png", "t"));
  failing.open();
  failing.fs.fail_writes = true;
  auto persist = failing.store().commit_export_blocking("a");
  ASSERT_FALSE(persist.has_value());
  EXPECT_EQ(persist.error().kind, ExportKind::Persist);
  EXPECT_TRUE(persist.error().message().starts_with("the capture export could not be saved: "));
  failing.fs.fail_writes = false;
  // Memory kept the flag clear, so the next try writes.
  const int before = failing.fs.writes;
  EXPECT_TRUE(failing.store().commit_export_blocking("a").has_value());
  EXPECT_EQ(failing.fs.writes, before + 1);
}

TEST(CaptureDeletion, PlansCountProtectionAndExecutionChecksAgain) {
  StoreFixture fixture;
  for (const char* name :
       {"old.png", "older.png", "pinned.png", "young.png", "later.png", "vanishing.png"}) {
    fixture.write_capture(name);
  }
  fixture.write_index(
      record_json("old", "old.png", "2026-01-02T00:00:00Z", "Internal", false, false, 10) + "," +
      record_json("older", "older.png", "2026-01-01T00:00:00+01:00", "Internal", false, false, 20) +
      "," + record_json("pinned", "pinned.png", "2020-01-01T00:00:00Z") + "," +
      record_json("young", "young.png", "2026-03-04T00:00:00Z") + "," +
      record_json("later", "later.png", "2026-01-03T00:00:00Z") + "," +
      record_json("vanishing", "vanishing.png", "2026-01-03T00:00:00Z") + "," +
      record_json("ext", "/x/y.png", "2000-01-01T00:00:00Z", "External") + "," +
      record_json("unparsable", "old.png", "long ago"));
  fixture.open();
  fixture.store().pin_active_drop_batch({"pinned"});
  const std::string now = "2026-03-04T05:06:07Z";

  DeletionPlan plan = fixture.store().plan_deletion(DeletionScope::OlderThan, 7, now);
  EXPECT_EQ(plan.record_ids, (std::vector<std::string>{"old", "older", "later", "vanishing"}));
  EXPECT_EQ(plan.planned, 4u);
  EXPECT_EQ(plan.protected_kept, 1u);
  EXPECT_EQ(plan.bytes, 36u);
  EXPECT_EQ(plan.oldest_created_at, "2026-01-01T00:00:00+01:00");
  EXPECT_EQ(plan.newest_created_at, "2026-01-03T00:00:00Z");  // the first of two equals

  // Between planning and execution: the pin goes (the plan stays without it), one is
  // exported, one file vanishes.
  EXPECT_TRUE(fixture.store().release_active_drop_batch({"pinned"}).has_value());
  ASSERT_TRUE(fixture.store().commit_export_blocking("later").has_value());
  fs::remove(fixture.captures() / "vanishing.png");
  DeletionReport report = fixture.store().execute_deletion_batch(plan, plan.record_ids);
  EXPECT_EQ(report.deleted, (std::vector<std::string>{"old", "older"}));
  EXPECT_EQ(report.missing, std::vector<std::string>{"vanishing"});
  EXPECT_EQ(report.kept, std::vector<std::string>{"later"});
  EXPECT_TRUE(report.failed.empty());
  EXPECT_FALSE(report.index_save_failed);
  EXPECT_TRUE(fixture.capture_file_exists("pinned.png"));

  // An age-based plan deletes only what is still old enough at its instant.
  DeletionPlan stale = plan;
  stale.record_ids = {"young"};
  DeletionReport young = fixture.store().execute_deletion_batch(stale, stale.record_ids);
  EXPECT_EQ(young.kept, std::vector<std::string>{"young"});
  stale.scope = DeletionScope::Ids;
  EXPECT_EQ(fixture.store().execute_deletion_batch(stale, stale.record_ids).deleted,
            std::vector<std::string>{"young"});
}

TEST(CaptureDeletion, PlansByIdsAndAll) {
  StoreFixture fixture;
  fixture.write_capture("a.png");
  fixture.write_capture("b.png");
  fixture.write_index(
      record_json("a", "a.png", "2026-01-01T00:00:00Z", "Internal", false, false,
                  std::numeric_limits<std::uint64_t>::max()) +
      "," + record_json("b", "b.png", "2026-01-02T00:00:00Z", "Internal", false, false, 5) + "," +
      record_json("ext", "/x/y.png", "2000-01-01T00:00:00Z", "External"));
  fixture.open();

  // Given out of order, with an External capture and an unknown id: index order, neither
  // planned nor counted.
  DeletionPlan by_ids = fixture.store().plan_deletion_of({"ext", "b", "nope", "a"}, "now");
  EXPECT_EQ(by_ids.record_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(by_ids.protected_kept, 0u);
  EXPECT_EQ(by_ids.bytes, std::numeric_limits<std::uint64_t>::max());  // saturated
  EXPECT_EQ(by_ids.scope, DeletionScope::Ids);

  DeletionPlan all = fixture.store().plan_deletion(DeletionScope::All, 0, "not a time");
  EXPECT_EQ(all.record_ids, (std::vector<std::string>{"a", "b"}));

  // A file that cannot be removed keeps its record; a failed index write is flagged.
  fs::remove(fixture.captures() / "a.png");
  fs::create_directory(fixture.captures() / "a.png");
  fixture.fs.fail_writes = true;
  DeletionReport report = fixture.store().execute_deletion_batch(all, all.record_ids);
  EXPECT_EQ(report.failed, std::vector<std::string>{"a"});
  EXPECT_EQ(report.deleted, std::vector<std::string>{"b"});
  EXPECT_TRUE(report.index_save_failed);
}

}  // namespace
}  // namespace tarnwick::capture_store
