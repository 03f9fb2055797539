/*
 * Exercises the run marker from start to exit: begin_run judges what it finds at the marker's name
 * and then writes its own marker, while end_run and end_run_for_app take it away. The tests put
 * nothing, a plain file, a folder or a symbolic link at that name, then check the verdict, the
 * collected errors and what is left on disk.
 */
#include "src/persistence/run_marker.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/persistence/test_data_dir.hpp"

namespace tarnwick::persistence {
namespace {

using testing::TestDataDir;
constexpr std::string_view kStartedAt = "2026-03-01T09:15:02.250+01:00";
// The exact bytes expected on disk, with the start time copied in as given.
const std::string kMarker = R"({"schemaVersion":1,"startedAt":"2026-03-01T09:15:02.250+01:00"})";

TEST(RunMarkerTest, NoMarkerMeansACleanPreviousRunAndWritesACompactMarker) {
  TestDataDir data;
  RunMarkerOutcome outcome = marker::begin_run(data.dir(), kStartedAt);
  EXPECT_EQ(outcome.previous_run, PreviousRun::Clean);
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_EQ(data.read("run-marker.json"), kMarker);  // no final line feed
}

TEST(RunMarkerTest, AMarkerLeftBehindMeansTheRunEndedAbnormallyAndIsReplaced) {
  TestDataDir data;
  // This is not even JSON: begin_run looks only at the kind of entry, so a regular file means an
  // abnormal end whatever it holds.
  data.write("run-marker.json", "anything at all");
  RunMarkerOutcome outcome = marker::begin_run(data.dir(), kStartedAt);
  EXPECT_EQ(outcome.previous_run, PreviousRun::EndedAbnormally);
  EXPECT_TRUE(outcome.errors.empty());
  EXPECT_EQ(data.read("run-marker.json"), kMarker);
}

TEST(RunMarkerTest, AFolderAtTheMarkerPathGivesUnknownWithTwoErrorsAndStays) {
  TestDataDir data;
  std::filesystem::create_directory(data.file("run-marker.json"));
  RunMarkerOutcome outcome = marker::begin_run(data.dir(), kStartedAt);
  EXPECT_EQ(outcome.previous_run, PreviousRun::Unknown);
  // The first error comes from finding something other than a regular file. The plain unlink
  // cannot remove a folder, so the exclusive create then meets a taken name and adds the second.
  ASSERT_EQ(outcome.errors.size(), 2u);
  EXPECT_EQ(outcome.errors[0].display(),
            "run-marker.json failed while reading it: the run marker path is occupied by "
            "something that is not a regular file");
  EXPECT_EQ(outcome.errors[1].operation, StorageOperation::Write);
  EXPECT_TRUE(std::filesystem::is_directory(data.file("run-marker.json")));
}

// A link planted at the marker's path is never written through: the link is replaced by
// a marker of our own and its target keeps its content.
TEST(RunMarkerTest, APlantedLinkIsNotFollowed) {
  TestDataDir data;
  const auto victim = data.root() / "victim.txt";
  std::ofstream(victim) << "precious";
  std::filesystem::create_symlink(victim, data.file("run-marker.json"));

  RunMarkerOutcome outcome = marker::begin_run(data.dir(), kStartedAt);

  // The check sees the link itself, not the regular file behind it, hence Unknown and a Read
  // error. The unlink then removes the link, so the write succeeds and adds no second error.
  EXPECT_EQ(outcome.previous_run, PreviousRun::Unknown);
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0].operation, StorageOperation::Read);
  EXPECT_FALSE(std::filesystem::is_symlink(data.file("run-marker.json")));
  EXPECT_EQ(data.read("run-marker.json"), kMarker);
  // Had the write gone through the link, the marker's JSON would stand here instead.
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
}

TEST(RunMarkerTest, EndRunRemovesTheMarker) {
  TestDataDir data;
  (void)marker::begin_run(data.dir(), kStartedAt);
  EXPECT_TRUE(marker::end_run(data.dir()));
  EXPECT_FALSE(data.exists("run-marker.json"));
  EXPECT_TRUE(marker::end_run(data.dir()));  // already absent

  // A folder makes the unlink fail with something other than "no such file", the one error end_run
  // counts as success.
  std::filesystem::create_directory(data.file("run-marker.json"));
  EXPECT_FALSE(marker::end_run(data.dir()));
}

TEST(RunMarkerTest, EndRunForAppAsksTheShellAndCreatesNothing) {
  TestDataDir data;
  const auto folder = data.root() / "shell-data" / "tarnwick";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "run-marker.json") << kMarker;
  platform::window_shell::FakeAppHandle app(
      platform::window_shell::FakeShellOptions::with_folders(folder, std::nullopt));

  // The call returns nothing, so only the files left behind can show what it did.
  marker::end_run_for_app(app);
  EXPECT_FALSE(std::filesystem::exists(folder / "run-marker.json"));

  // A folder that does not exist stays so.
  platform::window_shell::FakeAppHandle elsewhere(
      platform::window_shell::FakeShellOptions::with_folders(data.root() / "absent" / "tarnwick",
                                                             std::nullopt));
  marker::end_run_for_app(elsewhere);
  EXPECT_FALSE(std::filesystem::exists(data.root() / "absent"));

  platform::window_shell::FakeAppHandle without_folder;
  marker::end_run_for_app(without_folder);  // nothing to do, nothing fails
}

}  // namespace
}  // namespace tarnwick::persistence
