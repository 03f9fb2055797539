#include "src/persistence/startup_sweep.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "src/persistence/test_data_dir.hpp"

namespace tarnwick::persistence {
namespace {

using namespace std::chrono_literals;
using testing::TestDataDir;

// Sets the entry's modification time (of the link itself for a link) an hour back.
void age(const std::filesystem::path& path) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(StartupSweepTest, RemovesOnlyOldRegularTemporaryFiles) {
  TestDataDir data;
  data.write(".tarnwick-tmp-Ab3xY9.json", "{");  // left by a crashed run
  data.write(".tarnwick-tmp-", "");              // the bare prefix, whatever follows
  data.write("x.tarnwick-tmp-Ab3xY9.json", "");  // the prefix after another character
  data.write("settings.json", "{}");
  std::filesystem::create_directory(data.file(".tarnwick-tmp-folder"));
  std::filesystem::create_symlink(data.file("settings.json"), data.file(".tarnwick-tmp-link"));
  for (const char* name :
       {".tarnwick-tmp-Ab3xY9.json", ".tarnwick-tmp-", "x.tarnwick-tmp-Ab3xY9.json",
        "settings.json", ".tarnwick-tmp-folder", ".tarnwick-tmp-link"}) {
    age(data.file(name));
  }

  auto report = sweep::sweep_temp_files(data.dir());

  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(*report, (SweepReport{2, 0}));
  EXPECT_FALSE(data.exists(".tarnwick-tmp-Ab3xY9.json"));
  EXPECT_FALSE(data.exists(".tarnwick-tmp-"));
  EXPECT_TRUE(data.exists("x.tarnwick-tmp-Ab3xY9.json"));
  EXPECT_TRUE(data.exists("settings.json"));
  EXPECT_TRUE(data.exists(".tarnwick-tmp-folder"));
  EXPECT_TRUE(data.exists(".tarnwick-tmp-link"));
}

// A writer that does not wait for the gate may be filling a temporary file while the
// sweep runs; a file modified since this process started is left to it.
TEST(StartupSweepTest, SparesATemporaryFileWrittenInThisRun) {
  TestDataDir data;
  data.write(".tarnwick-tmp-fresh1.json", "{\"schemaVersion\":1");
  auto report = sweep::sweep_temp_files(data.dir());
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, (SweepReport{0, 0}));
  EXPECT_TRUE(data.exists(".tarnwick-tmp-fresh1.json"));
}

TEST(StartupSweepTest, AVanishedDataDirectoryGivesAnEmptyReport) {
  TestDataDir data;
  std::filesystem::remove_all(data.path());
  auto report = sweep::sweep_temp_files(data.dir());
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, (SweepReport{0, 0}));
}

// The sweep lists the folder the run holds open, not what took its place at its path (here
// a file); a data folder that could not be opened cannot be listed: a Directory error.
TEST(StartupSweepTest, SweepsTheFolderItHoldsAndOneItCannotListIsADirectoryError) {
  TestDataDir data;
  data.write(".tarnwick-tmp-Ab3xY9.json", "{");
  age(data.file(".tarnwick-tmp-Ab3xY9.json"));
  const auto away = data.root() / "away";
  std::filesystem::rename(data.path(), away);
  std::ofstream(data.path()) << "not a folder";
  auto report = sweep::sweep_temp_files(data.dir());
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(*report, (SweepReport{1, 0}));
  EXPECT_FALSE(std::filesystem::exists(away / ".tarnwick-tmp-Ab3xY9.json"));

  DomainDir unopened(data.path(), support::UniqueFd(), data.dir().sweep_cutoff());
  auto unlisted = sweep::sweep_temp_files(unopened);
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error().kind, StorageError::Kind::Directory);
}

TEST(SweptGateTest, HoldsWaitersUntilOpenedAndNeverClosesAgain) {
  TestDataDir data;
  std::atomic<int> released = 0;
  std::vector<std::jthread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      data.dir().wait_until_swept();
      ++released;
    });
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(released.load(), 0);
  EXPECT_FALSE(data.dir().is_swept());

  data.dir().mark_swept();
  waiters.clear();  // joins
  EXPECT_EQ(released.load(), 3);

  data.dir().wait_until_swept();  // returns at once
  data.dir().mark_swept();
  EXPECT_TRUE(data.dir().is_swept());
}

}  // namespace
}  // namespace tarnwick::persistence
