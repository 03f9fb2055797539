/*
 * Checks how a DomainDir comes to be, through a fake shell or at an explicit path, and that a
 * failure is told by the matching StorageError kind.
 */
#include "src/persistence/domain_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/persistence/test_data_dir.hpp"

namespace tarnwick::persistence {
namespace {

using platform::window_shell::FakeAppHandle;
using platform::window_shell::FakeShellOptions;
using testing::TestDataDir;

TEST(DomainDirTest, ResolvesAndCreatesTheShellsDataDirectoryWithItsParents) {
  TestDataDir data;
  const auto folder = data.root() / "xdg" / "share" / "tarnwick";
  FakeAppHandle app(FakeShellOptions::with_folders(folder, std::nullopt));
  auto dir = DomainDir::resolve(app);
  ASSERT_TRUE(dir) << dir.error().display();
  EXPECT_EQ((*dir)->path(), folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // Nothing has called mark_swept, so a fresh handle must still hold its waiters back.
  EXPECT_FALSE((*dir)->is_swept());
}

TEST(DomainDirTest, AShellThatCannotSayGivesAPathResolverError) {
  // Without a folder from the shell, resolve returns before it touches the disk.
  FakeAppHandle app;
  auto none = DomainDir::resolve(app);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, StorageError::Kind::PathResolver);
  EXPECT_EQ(none.error().cause, "the fake shell has no data folder");
}

TEST(DomainDirTest, AFileWhereTheDirectoryBelongsIsADirectoryError) {
  TestDataDir data;
  // The temporary stream leaves a regular file behind, so no directory can be made beneath it.
  std::ofstream(data.root() / "blocked") << "";
  auto dir = DomainDir::open(data.root() / "blocked" / "tarnwick");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, StorageError::Kind::Directory);

  // The shell does name a path this time, so the kind is Directory and not PathResolver.
  FakeAppHandle app(
      FakeShellOptions::with_folders(data.root() / "blocked" / "tarnwick", std::nullopt));
  auto resolved = DomainDir::resolve(app);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().kind, StorageError::Kind::Directory);
}

}  // namespace
}  // namespace tarnwick::persistence
