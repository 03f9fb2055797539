// Prompt request files on real folders: names, modes and content, collisions, a cache
// path that cannot be typed as one line, and retention at its exact limit.

#include "src/capture_store/prompt_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "src/capture_store/store_fixture.hpp"

namespace tarnwick::capture_store {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string here, so comparing with non-empty text
// also shows that the file exists.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PromptFiles, CreatesAPrivateFileWithTheContentUnchanged) {
  testing::StoreFixture fixture;
  CacheDeletionBoundary boundary(fixture.cache_root());
  testing::ScriptedRandom random;
  // One queued number names the first file; with the queue then empty, the second create draws 1
  // from the counter.
  random.queued = {0xab};
  auto path = prompt_files::create(boundary, "line one\nline two", random.source());
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path,
            (fixture.cache_root() / "drop-requests" / "request-00000000000000ab.txt").string());
  EXPECT_EQ(read_all(*path), "line one\nline two");
  // The mask drops the set-id and sticky bits, leaving the nine permission bits: 0600 for the file
  // and, below, 0700 for the folder.
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(fixture.cache_root() / "drop-requests").permissions() & fs::perms::all,
            fs::perms::owner_all);

  // Empty content is an empty file.
  auto empty = prompt_files::create(boundary, "", random.source());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(fs::file_size(*empty), 0u);
}

// Uses the queue to steer each draw, so that the number of attempts can be read from which files
// exist.
TEST(PromptFiles, DrawsAgainOnATakenNameAndGivesUpAfterEight) {
  testing::StoreFixture fixture;
  CacheDeletionBoundary boundary(fixture.cache_root());
  testing::ScriptedRandom random;
  random.queued = {5};
  ASSERT_TRUE(prompt_files::create(boundary, "a", random.source()).has_value());

  // 5 was taken by the first file, so its exclusive open fails with EEXIST and the second draw, 6,
  // succeeds.
  random.queued = {5, 6};
  auto second = prompt_files::create(boundary, "b", random.source());
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->ends_with("request-0000000000000006.txt"));

  // The first eight numbers are all taken, which uses up kNameDraws. The ninth, 7, is free, so a
  // file with that name would show that create had drawn once too often.
  random.queued = {5, 6, 5, 6, 5, 6, 5, 6, 7};
  auto collided = prompt_files::create(boundary, "c", random.source());
  ASSERT_FALSE(collided.has_value());
  EXPECT_TRUE(collided.error().is(std::errc::file_exists));
  EXPECT_EQ(collided.error().message(), "request-file names collided");
  EXPECT_FALSE(fs::exists(fixture.cache_root() / "drop-requests" / "request-0000000000000007.txt"));
}

TEST(PromptFiles, RefusesACachePathThatIsNotOneLineAndAFolderThatIsALink) {
  testing::StoreFixture fixture;
  const fs::path odd = fixture.root() / "cache\nroot";
  fs::create_directories(odd);
  auto refused = prompt_files::create(CacheDeletionBoundary(odd), "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is(std::errc::invalid_argument));
  EXPECT_EQ(refused.error().message(), "the request path is not single-line UTF-8");
  // The folder is made before the path is checked, so it exists here, but the refusal comes before
  // any file is created in it.
  EXPECT_TRUE(fs::is_empty(odd / "drop-requests"));

  fs::create_directories(fixture.root() / "elsewhere");
  // With a link in place of the folder, mkdirat reports EEXIST and the open that does not follow
  // links fails. Cleanup counts the link as one problem, unlike a missing folder, and the link's
  // target stays untouched in both calls.
  fs::create_directory_symlink(fixture.root() / "elsewhere",
                               fixture.cache_root() / "drop-requests");
  EXPECT_FALSE(prompt_files::create(CacheDeletionBoundary(fixture.cache_root()), "x").has_value());
  EXPECT_EQ(
      prompt_files::cleanup(CacheDeletionBoundary(fixture.cache_root()), "2026-01-01T00:00:00Z", 1),
      1u);
  EXPECT_TRUE(fs::is_empty(fixture.root() / "elsewhere"));
}

// The folder holds two removable files, two with names that do not match and a link whose name
// does. Names that do not match are skipped without being counted, so the link alone accounts for
// the 1 in the first two cleanups.
TEST(PromptFiles, CleanupRemovesOnlyRequestFilesPastTheRetention) {
  testing::StoreFixture fixture;
  CacheDeletionBoundary boundary(fixture.cache_root());
  testing::ScriptedRandom random;
  random.queued = {1};
  auto made = prompt_files::create(boundary, "x", random.source());
  ASSERT_TRUE(made.has_value());
  const fs::path folder = fixture.cache_root() / "drop-requests";
  // create writes lower-case digits only, but the name check takes both cases, so this file falls
  // under the retention too.
  std::ofstream(folder / "request-00000000000000AB.txt") << "upper";
  std::ofstream(folder / "request-x.txt") << "not ours";
  std::ofstream(folder / "notes.txt") << "not ours";
  fs::create_symlink(*made, folder / "request-00000000000000cd.txt");

  // The birth is read back from the file instead of from a fake clock, because cleanup compares
  // `now` with what the file system recorded.
  const std::int64_t born = testing::birth_of(*made);
  const std::int64_t day = 86'400LL * 1'000'000'000;
  // Exactly one day old is kept; the link is a problem and stays.
  EXPECT_EQ(prompt_files::cleanup(boundary, testing::utc_text(born + day), 1), 1u);
  EXPECT_TRUE(fs::exists(*made));
  // One nanosecond past the later of the two births removes both, upper-case digits too.
  const std::int64_t upper_born = testing::birth_of(folder / "request-00000000000000AB.txt");
  // Taking the later birth makes the younger file one day and 1 ns old and the other at least that
  // old, so both pass the strict limit in one run.
  EXPECT_EQ(
      prompt_files::cleanup(boundary, testing::utc_text(std::max(born, upper_born) + day + 1), 1),
      1u);
  EXPECT_FALSE(fs::exists(*made));
  EXPECT_FALSE(fs::exists(folder / "request-00000000000000AB.txt"));
  EXPECT_TRUE(fs::exists(folder / "request-x.txt"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::is_symlink(folder / "request-00000000000000cd.txt"));

  // Text that is no RFC 3339 time gives 1 before the folder is even opened.
  EXPECT_EQ(prompt_files::cleanup(boundary, "soon", 1), 1u);
  // A folder that does not exist has nothing to clean, so the result is 0, not a problem.
  fs::remove_all(folder);
  EXPECT_EQ(prompt_files::cleanup(boundary, "2026-01-01T00:00:00Z", 1), 0u);
}

TEST(PromptFiles, TheStoresEntryRunsOnThePool) {
  testing::StoreFixture fixture;
  // open() has to come first: store() dereferences a pointer that is set only there.
  fixture.open();
  support::BlockingPool pool("prompt-test", 1);
  auto path = fixture.store().create_prompt_file(pool, "hello");
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(read_all(*path), "hello");
}

}  // namespace
}  // namespace tarnwick::capture_store
