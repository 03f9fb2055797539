// The Spotlight source against fake mdfind, mdutil and defaults programs: what each run
// answers, and what discovery makes of the query's output.

#include "src/screenshot_discovery/spotlight_source.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "src/screenshot_discovery/recent_screenshots.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::screenshot_discovery {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSeparator = "   kMDItemContentCreationDate = ";

// Replaces the three tools with shell scripts in a temporary folder, started by the real command
// runner, so exit codes, signals and deadlines are those of real processes.
class SpotlightFakes : public ::testing::Test {
 protected:
  support::TestFolder folder;
  // Whole seconds, as the query's dates are.
  support::WallInstant now =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

  // Writes an executable script that checks its arguments, prints `output` and then runs `tail`,
  // which decides how it ends. The output goes through a file and cat because a shell string
  // cannot hold the NUL bytes of the query's records. "$*" joins the arguments with spaces, so the
  // check sees their text and order but not where one ends; a mismatch exits with 97, which the
  // source sees as a failed run. `expected_args` stands between single quotes and must contain
  // none.
  std::string program(const std::string& name, const std::string& expected_args,
                      const std::string& output, const std::string& tail) {
    const std::string out = folder.write(name + ".out", output);
    return folder.write(name,
                        "#!/bin/sh\n"
                        "[ \"$*\" = '" +
                            expected_args +
                            "' ] || { echo \"unexpected arguments: $*\" >&2; exit 97; }\n"
                            "cat '" +
                            out + "'\n" + tail + "\n",
                        std::filesystem::perms::owner_all);
  }

  // Uses the real runner and the real file facts apart from the birth time, which is pinned to one
  // hour after the epoch.
  SpotlightSource source(SpotlightSettings settings) const {
    return SpotlightSource(std::move(settings), exec::system_command_runner(),
                           [](const std::filesystem::path& path) {
                             auto facts = read_file_facts(path);
                             // The birth time the "(null)" record falls back on.
                             if (facts) facts->born = support::WallInstant(1h) + 0s;
                             return facts;
                           });
  }

  // Formats the instant in UTC: flooring to days gives the date, and what is left past midnight
  // gives the time. With `now` at 01:30:00, date(2h) gives the day before at 23:30:00.
  std::string date(std::chrono::seconds before_now) const {
    const auto at = std::chrono::floor<std::chrono::seconds>(now - before_now);
    const auto day = std::chrono::floor<std::chrono::days>(at);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss time(at - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld +0000",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<long>(time.hours().count()),
                  static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return text;
  }
};

constexpr const char* kQueryArgs =
    "-0 -attr kMDItemContentCreationDate kMDItemIsScreenCapture == 1";

TEST_F(SpotlightFakes, TheQueryGivesTheRecentResultsNewestFirst) {
  const std::string one = folder.write("one.png", "1");
  const std::string two = folder.write("two.png", "22");
  // The separator's own text is part of this file name, so the path comes out whole only when the
  // record is split at its last separator.
  const std::string odd = folder.write(std::string("odd") + std::string(kSeparator) + "x.png", "3");
  const std::string undated = folder.write("undated.png", "4444");
  const std::string day = folder.write("day.png", "5");
  // Built by count, since a "\0" literal converted to a string would stop at the NUL and be empty.
  const std::string nul(1, '\0');
  // The records are out of time order, two hours ago before one hour ago, so the expected order
  // has to come from sorting.
  const std::string output =
      two + std::string(kSeparator) + date(2h) + nul + one + std::string(kSeparator) + date(1h) +
      nul + odd + std::string(kSeparator) + date(3h) + nul + undated + std::string(kSeparator) +
      "(null)" + nul + folder.path().string() + "/gone.png" + std::string(kSeparator) + date(1h) +
      nul + folder.path().string() + "/old.png" + std::string(kSeparator) + date(25h) + nul + day +
      std::string(kSeparator) + date(24h) + nul;
  SpotlightSettings settings;
  settings.mdfind = program("mdfind", kQueryArgs, output, "exit 0");
  auto found = recent_screenshots(source(settings), now);
  ASSERT_TRUE(found.has_value()) << found.error().message();
  std::vector<std::pair<std::string, std::uint64_t>> names;
  for (const auto& candidate : *found) {
    names.emplace_back(candidate.path.string(), candidate.byte_size);
  }
  // The undated one took the birth time, long before the window: it is left out, as
  // are the one that no longer exists and the one dated 25 hours ago. Exactly 24 hours
  // is still inside.
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::uint64_t>>{
                       {one, 1}, {two, 2}, {odd, 1}, {day, 1}}));
}

TEST_F(SpotlightFakes, AQueryThatFailsSaysHow) {
  struct Case {
    const char* why;
    std::string tail;
    DiscoveryError error;
    std::chrono::nanoseconds deadline = 3s;
  };
  // The first case writes three lines to standard error: a blank one, the padded message and
  // "second". The error keeps only the first line with text, trimmed. A process killed by a signal
  // has no exit code, hence nullopt. "exec" lets sleep take over the shell's own process, so
  // ending that process leaves no child holding the output open.
  const Case cases[] = {
      {"an exit code",
       "echo '' >&2; echo ' index unavailable ' >&2; echo second >&2; exit 3",
       {DiscoveryError::Failed{3, "index unavailable"}}},
      {"a signal", "kill -9 $$", {DiscoveryError::Failed{std::nullopt, ""}}},
      // Shortened: the program would sleep far past any deadline.
      {"the deadline", "exec sleep 30", {DiscoveryError::TimedOut{}}, 300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SpotlightSettings settings;
    settings.mdfind = program("mdfind", kQueryArgs, "", c.tail);
    settings.query_deadline = c.deadline;
    const auto found = recent_screenshots(source(settings), now);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), c.error) << found.error().message();
  }
  // No program can be started here, so the failure carries the system's error kind instead of an
  // exit code.
  SpotlightSettings missing;
  missing.mdfind = folder / "no-such-mdfind";
  const auto found = recent_screenshots(source(missing), now);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(),
            (DiscoveryError{DiscoveryError::SpawnFailed{std::errc::no_such_file_or_directory}}));
  EXPECT_EQ(found.error().message(), "SpawnFailed(No such file or directory)");
}

TEST_F(SpotlightFakes, TheIndexStateComesFromMdutil) {
  const std::string home = folder.path().string();
  struct Case {
    const char* why;
    std::string output;
    std::string tail;
    IndexState state;
    std::chrono::nanoseconds deadline = 2s;
  };
  // The failing run prints the enabled text and still gives Unknown, so the exit status has to be
  // checked before the words. In the first case the match is on the second line, after the one
  // with the path.
  const Case cases[] = {
      {"enabled on a later line", home + ":\n\tIndexing enabled. \n", "exit 0",
       IndexState::Indexing},
      {"disabled", home + ":\n\tIndexing disabled.\n", "exit 0", IndexState::NotIndexing},
      {"a failing run says nothing", "Indexing enabled.\n", "exit 1", IndexState::Unknown},
      {"a run past its deadline", "", "exec sleep 30", IndexState::Unknown, 300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SpotlightSettings settings;
    settings.home = home;
    settings.mdutil = program("mdutil", "-s " + home, c.output, c.tail);
    settings.probe_deadline = c.deadline;
    EXPECT_EQ(source(settings).index_state(), c.state);
  }
  // Called with "-s" alone this fake would report indexing as enabled, so a source that ran mdutil
  // without a folder would fail the test.
  SpotlightSettings homeless;
  homeless.mdutil = program("mdutil", "-s", "Indexing enabled.", "exit 0");
  EXPECT_EQ(source(homeless).index_state(), IndexState::Unknown);
}

TEST_F(SpotlightFakes, TheLocationComesFromThePreference) {
  const std::string home = "/Users/ann";
  const std::string args = "read com.apple.screencapture location";
  struct Case {
    const char* why;
    std::string output;
    std::string tail;
    std::optional<std::string> home;
    std::optional<std::filesystem::path> folder;
  };
  // The absolute value has spaces on both sides to show the trimming. An empty preference and a
  // failed read both end at the Desktop folder, while a "~/" value without a home ends at none, as
  // the fallback needs the home as well.
  const Case cases[] = {
      {"a home-relative folder", "~/Pictures/Shots\n", "exit 0", home, "/Users/ann/Pictures/Shots"},
      {"an absolute folder", "  /Volumes/Shots \n", "exit 0", home, "/Volumes/Shots"},
      {"a lone tilde is not expanded", "~\n", "exit 0", home, "~"},
      {"an empty preference", " \n", "exit 0", home, "/Users/ann/Desktop"},
      {"no preference", "", "echo 'does not exist' >&2; exit 1", home, "/Users/ann/Desktop"},
      {"no home for the tilde or the fallback", "~/Shots\n", "exit 0", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SpotlightSettings settings;
    settings.home = c.home;
    settings.defaults = program("defaults", args, c.output, c.tail);
    EXPECT_EQ(source(settings).screenshot_location(), c.folder);
  }
}

TEST_F(SpotlightFakes, TheFolderScanListsThePreferredFolder) {
  SpotlightSettings settings;
  settings.home = folder.path().string();
  settings.defaults =
      program("defaults", "read com.apple.screencapture location", "~/Shots\n", "exit 0");
  const std::string shot = folder.write("Shots/Screen Shot.png", "png");
  folder.write("Shots/notes.txt", "text");
  // Built directly, not through source(), so the files keep their real birth times instead of the
  // fixture's pinned one.
  auto candidates = scan_screenshot_location(
      SpotlightSource(settings, exec::system_command_runner()), std::chrono::system_clock::now());
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates.front().path, shot);
}

}  // namespace
}  // namespace tarnwick::screenshot_discovery
