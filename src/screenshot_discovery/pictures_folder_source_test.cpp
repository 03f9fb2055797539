// The Linux source: the pictures folder as "user-dirs.dirs" names it, listed with its
// direct subfolders, found through the same discovery steps as the query's results.

#include "src/screenshot_discovery/pictures_folder_source.hpp"

#include <gtest/gtest.h>

#include "src/screenshot_discovery/recent_screenshots.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::screenshot_discovery {
namespace {

using namespace std::chrono_literals;

// Each case gives pictures_dir_in one file text and the folder it must yield, or none when the
// line is refused. The check after the loop covers a line that needs $HOME when there is no home.
TEST(UserDirs, ReadsThePicturesLineAsTheShellWould) {
  const std::optional<std::string> home = "/home/ann";
  struct Case {
    const char* why;
    std::string text;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"the usual form", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "/home/ann/Bilder"},
      {"an absolute folder", "XDG_PICTURES_DIR=\"/srv/pictures\"", "/srv/pictures"},
      {"escapes undone", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$5\"",
       "/home/ann/My \"Pics\" $5"},
      {"the last line wins", "XDG_PICTURES_DIR=\"$HOME/A\"\n  XDG_PICTURES_DIR=\"$HOME/B\"",
       "/home/ann/B"},
      {"a comment is no line", "XDG_PICTURES_DIR=\"$HOME/A\"\n# XDG_PICTURES_DIR=\"/elsewhere\"",
       "/home/ann/A"},
      {"single quotes expand nothing", "XDG_PICTURES_DIR='$HOME/A'", std::nullopt},
      {"a relative folder", "XDG_PICTURES_DIR=\"Pictures\"", std::nullopt},
      {"another variable", "XDG_PICTURES_DIR=\"$XDG_DATA_HOME/A\"", std::nullopt},
      {"a second expansion", "XDG_PICTURES_DIR=\"$HOME/$USER\"", std::nullopt},
      {"an unterminated quote", "XDG_PICTURES_DIR=\"$HOME/A", std::nullopt},
      {"no pictures line", "XDG_MUSIC_DIR=\"$HOME/Music\"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The cases share one EXPECT, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.why);
    const auto folder = pictures_dir_in(c.text, home);
    // The path is turned into a string so that both sides are optional strings: none equals none,
    // and a folder must match character by character.
    EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.folder);
  }
  EXPECT_FALSE(pictures_dir_in("XDG_PICTURES_DIR=\"$HOME/A\"", std::nullopt).has_value());
}

// Birth times cannot be set, so the files' modification times stand for them.
std::optional<FileFacts> by_modification_time(const std::filesystem::path& path) {
  auto facts = read_file_facts(path);
  // The files were born moments ago, and resolve prefers the birth time. Left in place, it would
  // make every file look new and hide the ages that shot sets.
  if (facts) facts->born.reset();
  return facts;
}

// Gives each test its own home folder. shot writes files of a chosen age into it, and found runs
// the whole discovery over it, returning the paths in the order discovery gave them, so the tests
// check sorting as well as selection.
class PicturesFolder : public ::testing::Test {
 protected:
  // Read once per test, so that the ages set by shot and the window used by found count back from
  // the same instant.
  support::WallInstant now = std::chrono::system_clock::now();
  support::TestFolder home;

  void shot(const std::string& name, std::chrono::minutes age) {
    const std::string path = home.write(name, "png");
    // last_write_time takes file clock times, whose epoch may differ from the system clock's,
    // hence the conversion.
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(now - age));
  }
  std::vector<std::string> found(std::optional<std::string> xdg_config_home = std::nullopt) {
    PicturesFolderSource source({home.path().string(), std::move(xdg_config_home)},
                                by_modification_time);
    auto candidates = recent_screenshots(source, now);
    EXPECT_TRUE(candidates.has_value());
    std::vector<std::string> paths;
    for (const auto& candidate : candidates.value()) {
      // Paths relative to home keep the test folder's own location out of the expected values.
      paths.push_back(candidate.path.lexically_relative(home.path()).string());
    }
    return paths;
  }
};

TEST_F(PicturesFolder, FindsTheNewerScreenshotInThePicturesFolder) {
  shot("Pictures/Screenshot from 10-00.png", 30min);
  shot("Pictures/Screenshot from 10-20.png", 10min);
  // The newest of the three, so it would head the list if the extension were not checked.
  shot("Pictures/notes.txt", 1min);
  EXPECT_EQ(found(), (std::vector<std::string>{"Pictures/Screenshot from 10-20.png",
                                               "Pictures/Screenshot from 10-00.png"}));
}

TEST_F(PicturesFolder, FindsScreenshotsInDirectSubfoldersOnly) {
  shot("Pictures/older.png", 30min);
  shot("Pictures/Bildschirmfotos/newer.png", 10min);
  // Also the newest, but two levels below Pictures: the query goes down one level only.
  shot("Pictures/Bildschirmfotos/deeper/newest.png", 1min);
  EXPECT_EQ(found(),
            (std::vector<std::string>{"Pictures/Bildschirmfotos/newer.png", "Pictures/older.png"}));
}

TEST_F(PicturesFolder, FollowsUserDirsToAMovedFolder) {
  home.write("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Media/Fotos\"\n");
  // Lies in the default folder, so it would show up first if user-dirs.dirs were not read.
  shot("Pictures/ignored.png", 1min);
  shot("Media/Fotos/Screenshots/older.png", 30min);
  shot("Media/Fotos/Screenshots/newer.png", 10min);
  EXPECT_EQ(found((home.path() / "config").string()),
            (std::vector<std::string>{"Media/Fotos/Screenshots/newer.png",
                                      "Media/Fotos/Screenshots/older.png"}));
  // Without XDG_CONFIG_HOME the file is looked for in $HOME/.config.
  home.write(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Media/Fotos\"\n");
  // Two are the files in Media/Fotos; falling back to Pictures would find one, ignored.png.
  EXPECT_EQ(found().size(), 2u);
}

// Nothing creates Pictures here. found also expects the query to succeed, so this tells an empty
// answer from a failed one.
TEST_F(PicturesFolder, AMissingFolderIsNoScreenshots) { EXPECT_TRUE(found().empty()); }

// Without a HOME, and with no user-dirs.dirs naming the folder, there is no folder to
// look in: that is not the same as a folder with nothing recent in it.
TEST_F(PicturesFolder, AFolderThatCannotBeNamedFailsTheQuery) {
  const DiscoveryError none{DiscoveryError::NoPicturesFolder{}};
  struct Case {
    const char* why;
    DiscoveryEnvironment environment;
  };
  // The last case names a config folder that exists but holds no user-dirs.dirs yet. That file is
  // written only after the loop; writing it earlier would give this case a folder.
  const Case cases[] = {
      {"no HOME", {std::nullopt, std::nullopt}},
      {"an empty HOME", {"", std::nullopt}},
      {"a relative HOME", {"home/ann", std::nullopt}},
      {"no HOME and no user-dirs.dirs", {std::nullopt, home.path().string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The default inspector will do, as the query fails before any file is looked at.
    PicturesFolderSource source(c.environment);
    auto found = recent_screenshots(source, now);
    // An ASSERT, since error() is meaningful only for a failed result.
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), none);
    EXPECT_EQ(found.error().message(), "NoPicturesFolder");
    EXPECT_EQ(source.screenshot_location(), std::nullopt);
  }
  // user-dirs.dirs naming an absolute folder needs no HOME.
  home.write("user-dirs.dirs", "XDG_PICTURES_DIR=\"" + (home.path() / "Shots").string() + "\"\n");
  shot("Shots/newer.png", 10min);
  // The second value is the config folder itself, so user-dirs.dirs sits directly inside it.
  PicturesFolderSource named({std::nullopt, home.path().string()}, by_modification_time);
  auto listed = recent_screenshots(named, now);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 1u);
}

TEST_F(PicturesFolder, ItsLocationIsTheScreenshotsSubfolderWhenThereIsOne) {
  PicturesFolderSource source({home.path().string(), std::nullopt});
  // Pictures does not exist yet and is named all the same: only the Screenshots subfolder is
  // checked for.
  EXPECT_EQ(source.screenshot_location(), home.path() / "Pictures");
  std::filesystem::create_directories(home.path() / "Pictures" / "Screenshots");
  // The same source object gives the new answer, so the first one was not remembered.
  EXPECT_EQ(source.screenshot_location(), home.path() / "Pictures" / "Screenshots");
}

}  // namespace
}  // namespace tarnwick::screenshot_discovery
