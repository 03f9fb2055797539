// Diagnostic log rotation on real folders: the folder's own state, the age limit to the
// nanosecond, the size limit, entries that are not lone regular files, the order of equal
// birth times, a bad time text, and a removal that fails in the age pass.

#include "src/capture_store/log_rotation.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "src/capture_store/store_fixture.hpp"

namespace tarnwick::capture_store {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNanos = 1'000'000'000;
constexpr std::int64_t kFourteenDays = log_rotation::kAgeLimitSeconds * kNanos;
constexpr std::uint64_t kMiB = 1024 * 1024;

class LogRotation : public ::testing::Test {
 protected:
  fs::path logs() const { return fixture.cache_root() / "diagnostic-logs"; }

  // A log of `size` bytes (sparse: the status gives the size); births are kept apart so
  // that the files' order is their order of creation.
  fs::path make_log(const std::string& name, std::uint64_t size = 10) {
    fs::create_directories(logs());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const fs::path path = logs() / name;
    std::ofstream(path) << "";
    fs::resize_file(path, size);
    return path;
  }

  LogRotationReport rotate(std::int64_t now_ns) {
    return log_rotation::rotate(CacheDeletionBoundary(fixture.cache_root()),
                                testing::utc_text(now_ns));
  }

  testing::StoreFixture fixture;
};

TEST_F(LogRotation, TheFolderItselfDecidesWhetherAnythingRuns) {
  const std::int64_t now = testing::birth_of(fixture.root()) + 30 * kFourteenDays;
  // No folder: nothing to do and nothing wrong.
  EXPECT_EQ(rotate(now), LogRotationReport{});

  // A link to a folder of old logs, or a plain file: one failure, nothing removed.
  const fs::path elsewhere = fixture.root() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "old.log") << "x";
  fs::create_directories(fixture.cache_root());
  fs::create_directory_symlink(elsewhere, logs());
  EXPECT_EQ(rotate(now), (LogRotationReport{0, 0, 1, 0}));
  EXPECT_TRUE(fs::exists(elsewhere / "old.log"));
  fs::remove(logs());
  std::ofstream(logs()) << "not a folder";
  EXPECT_EQ(rotate(now), (LogRotationReport{0, 0, 1, 0}));
  EXPECT_TRUE(fs::is_regular_file(logs()));
}

TEST_F(LogRotation, AFileExactlyFourteenDaysOldStaysAndOneSecondOlderGoes) {
  const fs::path log = make_log("tarnwick-a.log", 7);
  const std::int64_t born = testing::birth_of(log);
  EXPECT_EQ(rotate(born + kFourteenDays), (LogRotationReport{0, 0, 0, 7}));
  EXPECT_TRUE(fs::exists(log));
  EXPECT_EQ(rotate(born + kFourteenDays + kNanos), (LogRotationReport{1, 0, 0, 0}));
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(LogRotation, TheOldestGoUntilTheFolderIsAtTheSizeLimit) {
  std::vector<fs::path> made;
  for (int i = 0; i < 10; ++i) made.push_back(make_log(fmt::format("log-{:02}.log", i), 5 * kMiB));
  const std::int64_t now = testing::birth_of(made.back()) + kNanos;
  // 50 MiB: removing the oldest leaves exactly the limit, which is not over it.
  EXPECT_EQ(rotate(now), (LogRotationReport{0, 1, 0, log_rotation::kSizeLimitBytes}));
  EXPECT_FALSE(fs::exists(made.front()));
  for (std::size_t i = 1; i < made.size(); ++i) EXPECT_TRUE(fs::exists(made[i])) << i;
}

TEST_F(LogRotation, EntriesOtherThanLoneRegularFilesAreFailuresAndStay) {
  const fs::path kept = make_log("tarnwick-kept.log", 3);
  fs::create_directory(logs() / "folder");
  fs::create_symlink(kept, logs() / "link.log");
  const fs::path linked = make_log("linked.log", 4);
  fs::create_hard_link(linked, fixture.root() / "second-link");
  const std::int64_t now = testing::birth_of(linked) + 30 * kFourteenDays;
  // Only the lone regular file is examined and removed.
  EXPECT_EQ(rotate(now), (LogRotationReport{1, 0, 3, 0}));
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::is_directory(logs() / "folder"));
  EXPECT_TRUE(fs::is_symlink(logs() / "link.log"));
  EXPECT_TRUE(fs::exists(linked));
}

TEST_F(LogRotation, AnUnparsableTimeRemovesNothing) {
  const fs::path log = make_log("tarnwick-a.log", 60 * kMiB);
  EXPECT_EQ(log_rotation::rotate(CacheDeletionBoundary(fixture.cache_root()), "yesterday"),
            (LogRotationReport{0, 0, 1, 0}));
  EXPECT_TRUE(fs::exists(log));
}

TEST(LogRotationOrder, EqualBirthTimesGoInNameByteOrder) {
  std::vector<LogEntry> entries = {
      {"b", 1, 20}, {"ab", 2, 10}, {"a", 3, 10}, {"\xc3\xa9", 4, 10}, {"Z", 5, 10}};
  log_rotation::sort_entries(entries);
  std::vector<std::string> names;
  for (const LogEntry& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "a", "ab", "\xc3\xa9", "b"}));
}

TEST_F(LogRotation, AFileWhoseAgeRemovalFailedIsNotTriedAgainAndStillCounts) {
  const fs::path old_log = make_log("old.log", 40 * kMiB);
  const fs::path new_log = make_log("new.log", 10 * kMiB);
  // Just past the limit for the older file, within it for the newer.
  const std::int64_t now = testing::birth_of(old_log) + kFourteenDays + 1;
  ASSERT_LT(now - testing::birth_of(new_log), kFourteenDays);

  // The old file is replaced between the boundary's looks, so its removal is refused.
  bool swapped = false;
  CacheDeletionBoundary::Seams seams;
  seams.after_first_look = [&] {
    if (swapped) return;
    swapped = true;
    // Made before the old one goes, so it cannot reuse the old inode.
    const fs::path replacement = fixture.root() / "replacement";
    std::ofstream(replacement) << "";
    fs::resize_file(replacement, 40 * kMiB);
    fs::rename(replacement, old_log);
  };
  const LogRotationReport report = log_rotation::rotate(
      CacheDeletionBoundary(fixture.cache_root(), seams), testing::utc_text(now));
  // 50 MiB with the failed file counted: the size pass takes the newer file instead.
  EXPECT_EQ(report, (LogRotationReport{0, 1, 1, 40 * kMiB}));
  EXPECT_TRUE(fs::exists(old_log));
  EXPECT_FALSE(fs::exists(new_log));
}

TEST_F(LogRotation, TheStoreRotatesOnThePool) {
  fixture.open();
  const fs::path log = make_log("tarnwick-a.log", 60 * kMiB);
  support::BlockingPool pool("rotation-test", 1);
  auto report = fixture.store().rotate_diagnostic_logs(
      pool, testing::utc_text(testing::birth_of(log) + kNanos));
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(*report, (LogRotationReport{0, 1, 0, 0}));
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace tarnwick::capture_store
