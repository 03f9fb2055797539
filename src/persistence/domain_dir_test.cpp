#include "src/persistence/domain_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>

#include "src/persistence/test_data_dir.hpp"

namespace tarnwick::persistence {
namespace {

using testing::TestDataDir;

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DomainDirTest, ResolvesAndCreatesTheXdgDataDirectory) {
  TestDataDir data;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", (data.root() / "xdg" / "share").c_str());
  auto dir = DomainDir::resolve();
  ASSERT_TRUE(dir) << dir.error().display();
  EXPECT_EQ((*dir)->path(), data.root() / "xdg" / "share" / "tarnwick");
  EXPECT_TRUE(std::filesystem::is_directory((*dir)->path()));
  EXPECT_FALSE((*dir)->is_swept());
  EXPECT_EQ((*dir)->backup_path("settings.json").inner,
            data.root() / "xdg" / "share" / "tarnwick" / "settings.json.bak");
}

TEST(DomainDirTest, FallsBackToHomeAndFailsWithoutEither) {
  TestDataDir data;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", "relative/share");
  env.set("HOME", data.root().c_str());
  auto dir = DomainDir::resolve();
  ASSERT_TRUE(dir);
  EXPECT_EQ((*dir)->path(), data.root() / ".local" / "share" / "tarnwick");

  env.set("XDG_DATA_HOME", nullptr);
  env.set("HOME", nullptr);
  auto none = DomainDir::resolve();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, StorageError::Kind::PathResolver);
}

TEST(DomainDirTest, AFileWhereTheDirectoryBelongsIsADirectoryError) {
  TestDataDir data;
  std::ofstream(data.root() / "blocked") << "";
  auto dir = DomainDir::open(data.root() / "blocked" / "tarnwick");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, StorageError::Kind::Directory);
}

}  // namespace
}  // namespace tarnwick::persistence
