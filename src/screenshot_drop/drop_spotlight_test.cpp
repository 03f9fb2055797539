// Drop Latest Screenshot with fake mdfind, mdutil and defaults programs as its source:
// the screenshot-folder path when Spotlight does not index, and the refusals when the
// query or the index probe fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/screenshot_discovery/spotlight_source.hpp"
#include "src/screenshot_drop/drop_harness.hpp"

namespace tarnwick::screenshot_drop {
namespace {

using namespace std::chrono_literals;
using testing::DropHarness;
using ::testing::HasSubstr;
using testing::messages_of;

// Writes small shell scripts into the harness's home and points a real SpotlightSource at them, so
// the tests exercise actual child processes, exit codes and deadlines. It keeps a reference to the
// harness, which therefore has to outlive it.
struct FakePrograms {
  DropHarness& h;

  // A program that records that it ran, prints `output` and then runs `tail`.
  std::string program(const std::string& name, const std::string& output, const std::string& tail) {
    // The output sits in a file of its own and is printed with `cat`, so quotes, tabs and newlines
    // in it need no shell escaping.
    const std::string out = h.home.write("bin/" + name + ".out", output);
    // The marker file is created before the output and the tail, so a program that fails or is cut
    // short in its tail still counts as run. The script needs its execute permission to be started
    // by path.
    return h.home.write("bin/" + name,
                        "#!/bin/sh\n: > '" + ran(name) + "'\ncat '" + out + "'\n" + tail + "\n",
                        std::filesystem::perms::owner_all);
  }
  std::string ran(const std::string& name) const { return h.home / ("bin/" + name + ".ran"); }
  bool has_run(const std::string& name) const { return std::filesystem::exists(ran(name)); }

  std::shared_ptr<screenshot_discovery::SpotlightSource> source(
      const std::string& mdfind_tail, const std::string& mdutil_output,
      const std::string& mdutil_tail, std::chrono::nanoseconds probe_deadline = 2s) {
    screenshot_discovery::SpotlightSettings settings;
    settings.home = h.home.path().string();
    settings.mdfind = program("mdfind", "", mdfind_tail);
    settings.mdutil = program("mdutil", mdutil_output, mdutil_tail);
    // The tilde is literal, as no shell expands it here: the source has to turn `~/Shots` into the
    // Shots folder under `settings.home`.
    settings.defaults = program("defaults", "~/Shots\n", "exit 0");
    settings.probe_deadline = probe_deadline;
    return std::make_shared<screenshot_discovery::SpotlightSource>(
        settings, exec::system_command_runner(), testing::TestFiles{}.inspector());
  }
};

TEST(DropFromSpotlight, WithoutAnIndexTheScreenshotFolderIsUsed) {
  DropHarness h;
  FakePrograms fakes{h};
  const std::string shot = h.shot("Shots/Screen Shot.png", 60min);
  // A decoy outside the configured folder: if the Desktop were searched as well, the count of 1
  // candidate and the path on the clipboard would no longer be certain.
  h.shot("Desktop/elsewhere.png", 5min);

  const std::string log =
      h.run(fakes.source("exit 0", h.home.path().string() + ":\n\tIndexing disabled.\n", "exit 0"));

  const std::string folder_line =
      "tarnwick: Spotlight has no index for the user's volume; 1 candidate(s) came from the "
      "screenshot folder instead\n";
  // An assertion that stops the test, because the position compared next means nothing when the
  // line is absent.
  ASSERT_THAT(log, HasSubstr(folder_line));
  EXPECT_LT(log.find(folder_line), log.find(" began drop-1\n"));
  EXPECT_EQ(h.clipboard->writes(), std::vector<std::string>{shot});
}

TEST(DropFromSpotlight, AFailingQueryScansNoFolder) {
  DropHarness h;
  FakePrograms fakes{h};
  // A usable screenshot is in place, so a source that fell back to the folder after the failed
  // query would have something to drop and the refusal below would not appear.
  h.shot("Shots/Screen Shot.png", 60min);

  const std::string log = h.run(fakes.source("echo 'no index' >&2; exit 1", "", "exit 0"));

  EXPECT_THAT(log, HasSubstr("tarnwick: screenshot discovery could not run: Failed { code: 1, "
                             "detail: \"no index\" }\n"));
  EXPECT_EQ(messages_of(h.relay.toasts()),
            std::vector<std::string>{"Tarnwick could not search for recent screenshots."});
  // With no marker from either program, the run ended at the query: it neither probed the index
  // nor asked where screenshots are kept.
  EXPECT_FALSE(fakes.has_run("mdutil"));
  EXPECT_FALSE(fakes.has_run("defaults"));
}

// The probe's tail uses `exec`, so the sleep takes over the shell's own process and ending that
// process leaves no sleeping child behind.
TEST(DropFromSpotlight, AnIndexProbePastItsDeadlineMeansNoScreenshots) {
  DropHarness h;
  FakePrograms fakes{h};
  h.shot("Shots/Screen Shot.png", 60min);

  // Shortened: the probe would sleep far past any deadline.
  const std::string log = h.run(fakes.source("exit 0", "", "exec sleep 30", 300ms));

  EXPECT_THAT(log, HasSubstr("tarnwick: screenshot discovery ran and found nothing in the "
                             "24-hour window\n"));
  EXPECT_EQ(messages_of(h.relay.toasts()),
            std::vector<std::string>{"No screenshots in the last 24 hours"});
  // mdutil left its marker before it began to sleep, which shows that the deadline cut off a probe
  // already started. The missing defaults marker shows that an unanswered probe is not taken for a
  // disabled index.
  EXPECT_TRUE(fakes.has_run("mdutil"));
  EXPECT_FALSE(fakes.has_run("defaults"));
}

}  // namespace
}  // namespace tarnwick::screenshot_drop
