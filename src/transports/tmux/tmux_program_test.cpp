/*
 * Tests the tmux search against real files in a temporary folder, then the fallbacks and the
 * argument head. The fallback test depends on the machine: it works out its expectation from
 * whichever tmux is installed at the fixed places.
 */
#include "src/transports/tmux/tmux_program.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_folder.hpp"

namespace tarnwick::transports::tmux {
namespace {

using std::filesystem::perms;
using support::TestFolder;

TEST(TmuxProgram, TakesTheFirstExecutableRegularFileOnPath) {
  TestFolder folder;
  folder.write("plain/tmux", "", perms::owner_read | perms::owner_write);  // no execute bit
  std::filesystem::create_directories(folder.path() / "dir/tmux");         // a folder
  std::string wanted = folder.write("bin/tmux", "#!/bin/sh\n", perms::owner_all);
  folder.write("later/tmux", "#!/bin/sh\n", perms::owner_all);

  // Each folder before "bin" fails for a different reason: no file, no execute bit, a directory
  // instead of a file. "later" would qualify too, which shows that order decides.
  std::string path = folder / "missing" + ":" + folder / "plain" + ":" + folder / "dir" + ":" +
                     folder / "bin" + ":" + folder / "later";
  EXPECT_EQ(find_tmux_program(path), wanted);

  // Group or other execute permission is enough.
  std::string other = folder.write("other/tmux", "", perms::owner_read | perms::others_exec);
  EXPECT_EQ(find_tmux_program(folder / "other"), other);
}

TEST(TmuxProgram, FallsBackToTheFixedPlacesThenTheBareName) {
  TestFolder folder;
  std::string expected = "tmux";
  // Same places in the same order as the search, so the first hit here is the expected answer;
  // with none, the bare name stays.
  for (const char* place : {"/opt/homebrew/bin/tmux", "/usr/local/bin/tmux", "/usr/bin/tmux"}) {
    if (access(place, X_OK) == 0) {
      expected = place;
      break;
    }
  }
  EXPECT_EQ(find_tmux_program(folder.path().string()), expected);
  EXPECT_EQ(find_tmux_program(std::nullopt), expected);
  EXPECT_EQ(*resolved_tmux_program(), *resolved_tmux_program());
  // Compares the pointers, not the text: both calls must share one string object.
  EXPECT_EQ(resolved_tmux_program().get(), resolved_tmux_program().get());
}

TEST(TmuxProgram, EveryCommandNamesItsSocketAndNoConfiguration) {
  EXPECT_THAT(
      tmux_arguments("/tmp/tmux-0/default", {"list-panes", "-a"}),
      ::testing::ElementsAre("-f", "/dev/null", "-S", "/tmp/tmux-0/default", "list-panes", "-a"));
}

}  // namespace
}  // namespace tarnwick::transports::tmux
