/*
 * Checks the folder rules with made-up environments, then folder creation on the real file system.
 * The rule tests build a FolderEnvironment by hand, so the variables of the process running them
 * play no part in the expected paths. The creation tests use a fixture that gives each test its
 * own temporary folder and removes it afterwards.
 */
#include "platform/window_shell/app_folders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace tarnwick::platform::window_shell {
namespace {

// One row serves both rules: `xdg` is put in the data variable for one call and in the cache
// variable for the other.
struct FolderCase {
  const char* why;
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::optional<std::string> data;   // expected data folder; none: the error
  std::optional<std::string> cache;  // expected cache folder; none: the error
};

TEST(AppFoldersTest, TheXdgRulesForDataAndCache) {
  const FolderCase cases[] = {
      // The XDG variable wins when it is absolute.
      {"absolute xdg", "/x/share", "/home/u", "/x/share/tarnwick", "/x/share/tarnwick"},
      // A relative XDG variable is not used (XDG allows absolute paths only).
      {"relative xdg", "x/share", "/home/u", "/home/u/.local/share/tarnwick",
       "/home/u/.cache/tarnwick"},
      // An empty one counts as unset.
      {"empty xdg", "", "/home/u", "/home/u/.local/share/tarnwick", "/home/u/.cache/tarnwick"},
      {"unset xdg", std::nullopt, "/home/u", "/home/u/.local/share/tarnwick",
       "/home/u/.cache/tarnwick"},
      // Without an absolute HOME there is nothing to fall back on.
      {"relative home", std::nullopt, "home/u", std::nullopt, std::nullopt},
      {"empty home", "", "", std::nullopt, std::nullopt},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // An absolute XDG variable needs no HOME.
      {"xdg without home", "/x", std::nullopt, "/x/tarnwick", "/x/tarnwick"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    // The other XDG variables stay unset, so a function that read the wrong one would fall back to
    // HOME and fail the rows with an absolute value.
    FolderEnvironment data_env{row.xdg, std::nullopt, std::nullopt, row.home};
    FolderEnvironment cache_env{std::nullopt, row.xdg, std::nullopt, row.home};
    auto data = app_data_dir_for(data_env);
    auto cache = app_cache_dir_for(cache_env);
    // The result is asserted before it is read, because only one of value and error is there. A
    // failed assertion ends the whole table, not just this row.
    if (row.data) {
      ASSERT_TRUE(data) << data.error();
      EXPECT_EQ(data->string(), *row.data);
    } else {
      ASSERT_FALSE(data);
      EXPECT_EQ(data.error(), "neither XDG_DATA_HOME nor HOME names an absolute folder");
    }
    if (row.cache) {
      ASSERT_TRUE(cache) << cache.error();
      EXPECT_EQ(cache->string(), *row.cache);
    } else {
      ASSERT_FALSE(cache);
      EXPECT_EQ(cache.error(), "neither XDG_CACHE_HOME nor HOME names an absolute folder");
    }
  }
}

TEST(AppFoldersTest, TheRuntimeFolderFallsBackToAPrivateFolderInTheCache) {
  EXPECT_EQ(runtime_dir_for({std::nullopt, std::nullopt, "/run/user/7", "/home/u"})->string(),
            "/run/user/7/tarnwick");
  // A relative runtime variable is passed over, and the fallback follows the full cache rule: "/c"
  // wins over the HOME that is also set.
  EXPECT_EQ(runtime_dir_for({std::nullopt, "/c", "run/user/7", "/home/u"})->string(),
            "/c/tarnwick/runtime");
  EXPECT_FALSE(runtime_dir_for({std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

class FolderCreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and the same
    // string then holds the real path.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-folders-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The mask drops the file type bits and keeps the permission, set-id and sticky bits: 040700
  // becomes 0700.
  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  std::filesystem::path root_;
};

TEST_F(FolderCreationTest, AMissingFolderIsCreated0700WithItsParents) {
  const auto folder = root_ / "a" / "b" / "tarnwick";
  ASSERT_TRUE(create_private_folder(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "a" / "b"));
}

TEST_F(FolderCreationTest, AnExistingFolderKeepsItsMode) {
  const auto folder = root_ / "tarnwick";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // The umask may have narrowed the mode given to mkdir, for example to 0700 under 077. chmod
  // ignores the umask, so the folder surely starts at a mode that differs from 0700.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(create_private_folder(folder));
  EXPECT_EQ(mode_of(folder), 0755u);
}

TEST_F(FolderCreationTest, AFileInTheWayIsAnError) {
  const auto folder = root_ / "tarnwick";
  // The temporary stream closes at the end of this statement, so the file is there before the call
  // below.
  std::ofstream(folder) << "x";
  auto created = create_private_folder(folder);
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().find("a file is in the way"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::platform::window_shell
