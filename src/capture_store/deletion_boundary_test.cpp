// The cache deletion boundary against real files: name refusals with both labels, links,
// a second hard link, entries swapped between the looks, and a root replaced by a link.

#include "src/capture_store/deletion_boundary.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "src/capture_store/store_fixture.hpp"
#include "src/persistence/test_data_dir.hpp"

namespace tarnwick::capture_store {
namespace {

namespace fs = std::filesystem;

class BoundaryFolder {
 public:
  BoundaryFolder() { fs::create_directories(cache() / "captures"); }
  fs::path cache() const { return temp_.root() / "cache"; }
  fs::path file(const std::string& name) const { return cache() / "captures" / name; }
  void write(const std::string& name, const std::string& bytes = "x") const {
    std::ofstream(file(name)) << bytes;
  }

 private:
  persistence::testing::TestDataDir temp_;
};

std::string refusal_text(const IoResult<DeleteOutcome>& result) {
  if (result) return "<no error>";
  EXPECT_TRUE(result.error().is(std::errc::permission_denied)) << result.error().message();
  return result.error().message();
}

TEST(CacheDeletionBoundary, RefusesNamesThatAreNotOneOrdinaryComponent) {
  struct Case {
    const char* subtree;
    const char* file_name;
    const char* refusal;
  };
  const Case cases[] = {
      // A subfolder that climbs out, or is no name at all, is refused before anything opens.
      {"captures/../etc", "a.png", "the cache subtree is not one ordinary path component"},
      {"..", "a.png", "the cache subtree is not one ordinary path component"},
      {"/", "a.png", "the cache subtree is not one ordinary path component"},
      {"", "a.png", "the cache subtree is not one ordinary path component"},
      // The same for the file name, with its own label.
      {"captures", "sub/a.png", "the file name is not one ordinary path component"},
      {"captures", ".", "the file name is not one ordinary path component"},
      {"captures", "/etc/passwd", "the file name is not one ordinary path component"},
  };
  BoundaryFolder folder;
  CacheDeletionBoundary boundary(folder.cache());
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_text(boundary.delete_regular_file(c.subtree, c.file_name)), c.refusal)
        << c.subtree << " / " << c.file_name;
  }
  auto probe = boundary.capture_exists("../captures");
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error().message(), "the file name is not one ordinary path component");
}

TEST(CacheDeletionBoundary, DeletesOnlyALoneRegularFile) {
  BoundaryFolder folder;
  CacheDeletionBoundary boundary(folder.cache());

  folder.write("plain.png");
  EXPECT_EQ(boundary.delete_regular_file("captures", "plain.png"), DeleteOutcome::Deleted);
  // Absent, and absent again.
  EXPECT_EQ(boundary.delete_regular_file("captures", "plain.png"), DeleteOutcome::AlreadyAbsent);
  EXPECT_EQ(boundary.delete_regular_file("captures", "plain.png"), DeleteOutcome::AlreadyAbsent);

  // A link named like a capture: refused, but it exists.
  folder.write("target.png");
  fs::create_symlink(folder.file("target.png"), folder.file("link.png"));
  EXPECT_EQ(refusal_text(boundary.delete_regular_file("captures", "link.png")),
            "the cache target is not a regular file");
  EXPECT_TRUE(fs::is_symlink(folder.file("link.png")));
  EXPECT_EQ(boundary.capture_exists("link.png"), true);

  // A second hard link elsewhere keeps the file.
  fs::create_hard_link(folder.file("target.png"), folder.cache() / "elsewhere.png");
  EXPECT_EQ(refusal_text(boundary.delete_regular_file("captures", "target.png")),
            "the cache target has multiple hard links");
  EXPECT_TRUE(fs::exists(folder.file("target.png")));

  // A directory counts as existing and is never deleted.
  fs::create_directory(folder.file("dir.png"));
  EXPECT_EQ(boundary.capture_exists("dir.png"), true);
  EXPECT_EQ(boundary.capture_exists("none.png"), false);
  EXPECT_EQ(refusal_text(boundary.delete_regular_file("captures", "dir.png")),
            "the cache target is not a regular file");
}

TEST(CacheDeletionBoundary, RefusesAFileSwappedBetweenTheLooks) {
  struct Case {
    bool before_open;  // swapped after the first look, else after the open
    const char* refusal;
  };
  const Case cases[] = {
      {true, "the cache file changed while it was being checked"},
      {false, "the cache file changed before deletion"},
  };
  for (const Case& c : cases) {
    BoundaryFolder folder;
    folder.write("swap.png", "old");
    auto swap = [&] {
      folder.write("new.png", "new");
      fs::rename(folder.file("new.png"), folder.file("swap.png"));
    };
    CacheDeletionBoundary::Seams seams;
    (c.before_open ? seams.after_first_look : seams.after_open) = swap;
    CacheDeletionBoundary boundary(folder.cache(), seams);
    EXPECT_EQ(refusal_text(boundary.delete_regular_file("captures", "swap.png")), c.refusal);
    EXPECT_TRUE(fs::exists(folder.file("swap.png")));
  }
}

// The open between the looks must not wait for a writer when a named pipe took the
// file's place after the first look.
TEST(CacheDeletionBoundary, APipeSwappedInAfterTheFirstLookIsRefusedWithoutWaiting) {
  BoundaryFolder folder;
  folder.write("swap.png");
  CacheDeletionBoundary::Seams seams;
  seams.after_first_look = [&] {
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
    fs::rename(folder.file("pipe"), folder.file("swap.png"));
  };
  CacheDeletionBoundary boundary(folder.cache(), seams);
  std::optional<IoResult<DeleteOutcome>> removed;
  EXPECT_TRUE(testing::returns_without_a_writer(folder.file("swap.png"), [&] {
    removed = boundary.delete_regular_file("captures", "swap.png");
  }));
  ASSERT_TRUE(removed);
  EXPECT_EQ(refusal_text(*removed), "the cache target is not a regular file");
  EXPECT_TRUE(fs::exists(fs::symlink_status(folder.file("swap.png"))));
}

TEST(CacheDeletionBoundary, ARootReplacedByALinkIsNeitherProbedNorDeletedThrough) {
  BoundaryFolder folder;
  folder.write("kept.png");
  const fs::path moved = folder.cache().parent_path() / "moved";
  fs::rename(folder.cache(), moved);
  fs::create_directory_symlink(moved, folder.cache());
  CacheDeletionBoundary boundary(folder.cache());

  auto removed = boundary.delete_regular_file("captures", "kept.png");
  ASSERT_FALSE(removed.has_value());
  // Linux answers a directory open of a link with "not a directory".
  EXPECT_TRUE(removed.error().is(std::errc::not_a_directory) ||
              removed.error().is(std::errc::too_many_symbolic_link_levels))
      << removed.error().message();
  EXPECT_FALSE(boundary.capture_exists("kept.png").has_value());
  EXPECT_TRUE(fs::exists(moved / "captures" / "kept.png"));

  // A subfolder that is a link is refused the same way.
  fs::remove(folder.cache());
  fs::rename(moved, folder.cache());
  fs::rename(folder.cache() / "captures", folder.cache() / "real");
  fs::create_directory_symlink(folder.cache() / "real", folder.cache() / "captures");
  EXPECT_FALSE(boundary.delete_regular_file("captures", "kept.png").has_value());
  EXPECT_TRUE(fs::exists(folder.cache() / "real" / "kept.png"));
}

TEST(CacheDeletionBoundary, ANameWithANulByteIsInvalidInput) {
  BoundaryFolder folder;
  CacheDeletionBoundary boundary(folder.cache());
  auto removed = boundary.delete_regular_file("captures", std::string_view("a\0b", 3));
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(removed.error().is(std::errc::invalid_argument));
}

}  // namespace
}  // namespace tarnwick::capture_store
