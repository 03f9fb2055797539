// Capture file names and the capture folder: the stem in the instant's own offset,
// suffixes for taken names, exhaustion after 100, and the error texts.

#include "src/capture_store/naming.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture_store/capture_dir.hpp"
#include "src/persistence/test_data_dir.hpp"

namespace tarnwick::capture_store {
namespace {

namespace fs = std::filesystem;

// The parser yields UTC, so these cases check that the offset is added back: 03:04:05.678+01:00 is
// 02:04:05.678 in UTC, and 3600 seconds more restore the 03 the text shows.
TEST(CaptureNaming, TheStemIsTheInstantsOwnWallClock) {
  struct Case {
    const char* instant;
    const char* stem;
  };
  const Case cases[] = {
      {"2025-01-02T03:04:05.678+01:00", "20250102-030405-678"},
      // The local date stays 2 January whatever the machine's zone (UTC is 3 January).
      {"2025-01-02T23:59:59.999-08:00", "20250102-235959-999"},
      // Milliseconds are truncated, not rounded; a missing fraction is 000.
      {"2025-01-02T03:04:05.6789999Z", "20250102-030405-678"},
      {"2025-01-02T03:04:05Z", "20250102-030405-000"},
  };
  for (const Case& c : cases) {
    auto stem = naming::capture_stem(c.instant);
    // The streamed stem.error() is evaluated only when the assertion fails, so a successful result
    // is never asked for its error.
    ASSERT_TRUE(stem.has_value()) << c.instant << ": " << stem.error();
    EXPECT_EQ(*stem, c.stem) << c.instant;
  }
}

// Uses up the 100 names in three ways: three files made by create_exclusive, one directory, and 96
// files made directly, numbered 4 to 99.
TEST(CaptureNaming, TakenNamesGetSuffixesUntilAHundredAreUsed) {
  persistence::testing::TestDataDir temp;
  const fs::path folder = temp.root();
  const char* instant = "2025-01-02T03:04:05.678+01:00";

  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    // The instant is the same each round and the earlier files stay in the folder, so each call
    // has to step past the names already made.
    auto created = naming::create_exclusive(folder, instant);
    ASSERT_TRUE(created.has_value()) << created.error().message();
    EXPECT_EQ(created->path.path, folder / created->path.file_name);
    names.push_back(created->path.file_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"capture-20250102-030405-678.png",
                                             "capture-20250102-030405-678-1.png",
                                             "capture-20250102-030405-678-2.png"}));

  // A directory under the next name counts as taken.
  fs::create_directory(folder / "capture-20250102-030405-678-3.png");
  for (int n = 4; n <= 99; ++n) {
    // The unnamed stream creates an empty file and closes it at the end of the statement; a name
    // counts as taken whatever the file holds.
    std::ofstream(folder / ("capture-20250102-030405-678-" + std::to_string(n) + ".png"));
  }
  // Counted before the failing call, so the comparison at the end shows that an exhausted search
  // leaves no new entry behind.
  const auto entries_before = std::distance(fs::directory_iterator(folder), {});
  auto exhausted = naming::create_exclusive(folder, instant);
  ASSERT_FALSE(exhausted.has_value());
  EXPECT_EQ(exhausted.error().kind, CaptureFileError::Kind::SequenceExhausted);
  EXPECT_EQ(exhausted.error().attempts, 100u);
  EXPECT_EQ(exhausted.error().message(), "no capture file name was available after 100 attempts");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), entries_before);
}

TEST(CaptureNaming, ErrorsSayWhatFailed) {
  persistence::testing::TestDataDir temp;
  // This text fails in capture_stem, before any name is built or the folder is touched.
  auto unparsable = naming::create_exclusive(temp.root(), "yesterday");
  ASSERT_FALSE(unparsable.has_value());
  EXPECT_EQ(unparsable.error().kind, CaptureFileError::Kind::UnparsableInstant);
  // Only the start is compared, because the rest is the parser's own wording.
  EXPECT_TRUE(unparsable.error().message().starts_with(
      "the capture timestamp yesterday is not a valid RFC 3339 instant: "))
      << unparsable.error().message();

  // A folder that does not exist fails on the plain name, without trying suffixes.
  auto missing = naming::create_exclusive(temp.root() / "absent", "2025-01-02T03:04:05.678Z");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, CaptureFileError::Kind::Create);
  EXPECT_EQ(missing.error().message(),
            "capture-20250102-030405-678.png could not be created: No such file or directory");
}

// Covers both ways to a CaptureDir, resolve with an app handle and in_cache_root with a given
// path. The two failures are told apart by their texts: one says the folder could not be created,
// the other that it could not be resolved.
TEST(CaptureDir, ResolvesAndCreatesTheFolderInTheShellsCacheFolder) {
  persistence::testing::TestDataDir temp;
  platform::window_shell::FakeAppHandle app(platform::window_shell::FakeShellOptions::with_folders(
      std::nullopt, temp.root() / "cache" / "tarnwick"));
  auto dir = CaptureDir::resolve(app);
  ASSERT_TRUE(dir.has_value()) << dir.error().message();
  EXPECT_EQ(dir->cache_root, temp.root() / "cache" / "tarnwick");
  EXPECT_EQ(dir->captures, dir->cache_root / "captures");
  // The test itself makes neither the cache folder nor the captures folder, so a successful
  // resolve must leave the directory on disk.
  EXPECT_TRUE(fs::is_directory(dir->captures));

  // A file where the cache folder should be.
  std::ofstream(temp.root() / "blocked");
  // A regular file cannot contain a subfolder, so the creation fails whatever permissions the test
  // runs with.
  auto blocked = CaptureDir::in_cache_root(temp.root() / "blocked");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(
      blocked.error().message().starts_with("the capture directory could not be created: "));
  // Unlike the first handle, this one is given no folders, which makes resolve fail before there
  // is a path to create.
  platform::window_shell::FakeAppHandle no_cache;
  auto unresolved = CaptureDir::resolve(no_cache);
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_TRUE(
      unresolved.error().message().starts_with("the capture directory could not be resolved: "));
}

// None of these files exist, so the answers must come from the text alone. A single trailing slash
// still passes as a bare name, while a leading "./" does not, even though it would lead to the
// same file.
TEST(CaptureDir, BareFileNames) {
  struct Case {
    const char* path;
    bool bare;
  };
  const Case cases[] = {
      {"capture-1.png", true},
      {"capture-1.png/", true},
      {"/capture-1.png", false},
      {"./capture-1.png", false},
      {"sub/capture-1.png", false},
      {"..", false},
      {".", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_capture_tree_name(c.path), c.bare) << c.path;
}

}  // namespace
}  // namespace tarnwick::capture_store
