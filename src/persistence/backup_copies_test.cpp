#include "src/persistence/backup_copies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/persistence/remote_staging_index.hpp"
#include "src/persistence/test_data_dir.hpp"
#include "src/persistence/versioned_document.hpp"

namespace tarnwick::persistence {
namespace {

using testing::TestDataDir;
constexpr std::string_view kBackedUpIndex = RemoteStagingIndexFile::kFileName;

// The names of the data directory's entries, sorted.
std::vector<std::string> entry_names(const TestDataDir& data) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The new copy goes above every name of a copy already there, whatever that name holds.
TEST(BackupCopiesTest, TheNextCopyTakesANameAboveEveryCopyThere) {
  struct Case {
    std::string why;
    std::vector<std::string> files;  // already in the data directory
    std::vector<std::string> folders;
    std::string next;
  };
  const std::vector<Case> cases = {
      {"the first copy keeps the plain name", {}, {}, "x.json.bak"},
      {"a second copy is numbered", {"x.json.bak"}, {}, "x.json.1.bak"},
      {"numbers go on from the highest", {"x.json.bak", "x.json.1.bak"}, {}, "x.json.2.bak"},
      // A gap left by removed copies is not filled: the new copy is still the newest.
      {"above a lone high number", {"x.json.7.bak"}, {}, "x.json.8.bak"},
      {"a folder of that name counts as taken", {}, {"x.json.bak"}, "x.json.1.bak"},
      // Names that are not copies of this file are no copies at all.
      {"other names are not copies",
       {"x.json.01.bak", "x.json.a.bak", "x.json.-1.bak", "y.json.5.bak", "x.json.5.bak.tmp",
        "x.json.5"},
       {},
       "x.json.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestDataDir data;
    for (const auto& name : c.files) data.write(name, "old");
    for (const auto& name : c.folders) std::filesystem::create_directory(data.file(name));
    data.write("x.json", "bad");

    auto copy = backup_copies::set_aside(data.dir(), "x.json");

    ASSERT_TRUE(copy) << copy.error().display();
    EXPECT_EQ(copy->inner, data.file(c.next));
    EXPECT_EQ(data.read(c.next), "bad");
    EXPECT_FALSE(data.exists("x.json"));
    for (const auto& name : c.files) EXPECT_EQ(data.read(name), "old") << name;
  }
}

// A large set-aside file and a small later one are both kept: the later recovery never
// takes the earlier copy's place.
TEST(BackupCopiesTest, ALaterRecoveryKeepsTheEarlierCopy) {
  TestDataDir data;
  const std::string first = "{\"hosts\":" + std::string(100'000, ' ');
  data.write(kBackedUpIndex, first);
  auto one = read::load<RemoteStagingIndexFile>(data.dir());
  data.write(kBackedUpIndex, "second");
  auto two = read::load<RemoteStagingIndexFile>(data.dir());

  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->notice->backup.inner, data.file("remote-staging-index.json.bak"));
  EXPECT_EQ(two->notice->backup.inner, data.file("remote-staging-index.json.1.bak"));
  EXPECT_EQ(data.read("remote-staging-index.json.bak"), first);
  EXPECT_EQ(data.read("remote-staging-index.json.1.bak"), "second");
  EXPECT_EQ(two->notice->to_storage_recovery().backup,
            data.file("remote-staging-index.json.1.bak").string());
}

// Past the copies kept, the oldest go first and the one just made always stays.
TEST(BackupCopiesTest, KeepsTheNewestCopiesAndRemovesTheOldestFirst) {
  TestDataDir data;
  data.write("notes.txt", "not a copy");
  std::filesystem::create_directory(data.file("x.json.1.bak"));  // never removed: no file
  for (int i = 0; i < 8; ++i) {
    data.write("x.json", "bad " + std::to_string(i));
    ASSERT_TRUE(backup_copies::set_aside(data.dir(), "x.json"));
  }
  // The folder holds the number 1, so the copies were numbered 2 to 9.
  EXPECT_EQ(entry_names(data),
            (std::vector<std::string>{"notes.txt", "x.json.1.bak", "x.json.5.bak", "x.json.6.bak",
                                      "x.json.7.bak", "x.json.8.bak", "x.json.9.bak"}));
  EXPECT_EQ(data.read("x.json.9.bak"), "bad 7");
  EXPECT_EQ(data.read("x.json.5.bak"), "bad 3");
  EXPECT_EQ(backup_copies::list(data.dir(), "x.json").size(), 6u);
}

// The real file system, except that renaming without replacing fails as scripted.
class ScriptedMoves final : public FileSystemPort {
 public:
  std::vector<std::error_code> answers;  // consumed in order; then the real rename
  std::vector<std::string> asked;

  std::error_code rename_no_replace(int folder, const std::string& from,
                                    const std::string& to) override {
    asked.push_back(to);
    if (asked.size() <= answers.size()) return answers[asked.size() - 1];
    return FileSystemPort::rename_no_replace(folder, from, to);
  }
};

TEST(BackupCopiesTest, ANameTakenMeanwhileMovesOnAndAFailedMoveLeavesTheFile) {
  TestDataDir data;
  data.write("x.json", "bad");
  ScriptedMoves raced;
  raced.answers = {std::make_error_code(std::errc::file_exists),
                   std::make_error_code(std::errc::file_exists)};
  auto copy = backup_copies::set_aside(data.dir(), "x.json", raced);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->inner, data.file("x.json.2.bak"));

  data.write("x.json", "bad again");
  ScriptedMoves refused;
  refused.answers = {std::make_error_code(std::errc::permission_denied)};
  auto moved = backup_copies::set_aside(data.dir(), "x.json", refused);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, StorageError::Kind::File);
  EXPECT_EQ(moved.error().operation, StorageOperation::Backup);
  EXPECT_EQ(data.read("x.json"), "bad again");
  EXPECT_EQ(data.read("x.json.2.bak"), "bad");
}

// The real rename refuses to replace, even a file of the same name.
TEST(BackupCopiesTest, RenamingWithoutReplacingNeverReplaces) {
  TestDataDir data;
  data.write("a", "a");
  data.write("b", "b");
  EXPECT_EQ(real_file_system().rename_no_replace(data.dir().folder(), "a", "b"),
            std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(data.read("b"), "b");
  EXPECT_FALSE(real_file_system().rename_no_replace(data.dir().folder(), "a", "c"));
  EXPECT_EQ(data.read("c"), "a");
  EXPECT_FALSE(data.exists("a"));
}

}  // namespace
}  // namespace tarnwick::persistence
