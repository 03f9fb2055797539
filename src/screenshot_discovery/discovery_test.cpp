// Discovery's pure steps and its file checks: reading query output, the renderable kinds,
// the recent window and its order, resolving records through a scripted inspector, and
// one real folder listed with its link and its equal and future times.

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "src/screenshot_discovery/file_facts.hpp"
#include "src/screenshot_discovery/parse_records.hpp"
#include "src/screenshot_discovery/renderable.hpp"
#include "src/screenshot_discovery/resolve.hpp"
#include "src/screenshot_discovery/scan_directory.hpp"
#include "src/screenshot_discovery/window.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::screenshot_discovery {
namespace {

using namespace std::chrono_literals;
using support::WallInstant;

// 2026-03-05 13:07:09 UTC.
const WallInstant kNow = WallInstant(
    std::chrono::sys_days(std::chrono::year(2026) / std::chrono::March / 5) + 13h + 7min + 9s);

TEST(ParseRecords, ReadsQueryOutput) {
  // Must match the separator the parser looks for byte for byte, including the three leading
  // spaces; the rows put it between path and date.
  const std::string sep = "   kMDItemContentCreationDate = ";
  struct Case {
    const char* why;
    std::string output;
    std::vector<RawRecord> records;
  };
  // Rows with NULs give std::string a length, since a plain literal would end at the first one;
  // the 13 counts the literal's own terminator as well. For the dates, 12:00:00 is 1h 7min 9s
  // before kNow, and 14:37:09 at +0130 is 13:07:09 in UTC, which is kNow. An unusable date costs a
  // record its date, never its path.
  const Case cases[] = {
      {"two results and a trailing NUL",
       "/a/one.png" + sep + "2026-03-05 13:07:09 +0000" + std::string(1, '\0') + "/a/two.png" +
           sep + "2026-03-05 12:00:00 +0000" + std::string(1, '\0'),
       {{"/a/one.png", kNow}, {"/a/two.png", kNow - 1h - 7min - 9s}}},
      {"empty pieces between NULs give nothing",
       std::string("\0\0/a/x.png\0\0", 13),
       {{"/a/x.png", std::nullopt}}},
      {"(null) keeps the path without a date",
       "/a/x.png" + sep + "(null)",
       {{"/a/x.png", std::nullopt}}},
      {"a path holding the separator is cut at the last one",
       "/a/b" + sep + "c.png" + sep + "2026-03-05 13:07:09 +0000",
       {{"/a/b" + sep + "c.png", kNow}}},
      {"an offset east of UTC is taken off",
       "/x.png" + sep + " 2026-03-05 14:37:09 +0130\n",
       {{"/x.png", kNow}}},
      {"a date that is not UTF-8 is no date",
       "/x.png" + sep + "2026-03-05 \xff",
       {{"/x.png", std::nullopt}}},
      {"another format is no date",
       "/x.png" + sep + "2026-03-05T13:07:09Z",
       {{"/x.png", std::nullopt}}},
      {"an impossible day is no date",
       "/x.png" + sep + "2026-02-30 13:07:09 +0000",
       {{"/x.png", std::nullopt}}},
      {"a path that is not UTF-8 is kept as bytes",
       "/a/\xff\xfe.png",
       {{"/a/\xff\xfe.png", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Compares whole lists, so an extra, missing or reordered record fails too.
    EXPECT_EQ(parse_records(c.output), c.records);
  }
}

TEST(IsRenderable, TakesFiveKindsInAnyCase) {
  // Only the text after the last dot decides, so e.png.txt is refused. The spelling must be one of
  // the five: tiff passes and tif does not.
  const std::pair<const char*, bool> cases[] = {
      {"/s/SHOT.PNG", true}, {"/s/a.JpEg", true},      {"/s/b.Tiff", true},
      {"/s/x.pdf", true},    {"/s/.hidden.jpg", true},  // its last dot is not its first
      {"/s/c.tif", false},   {"/s/d.heic", false},     {"/s/.png", false},  // a leading dot only
      {"/s/noext", false},   {"/s/e.png.txt", false},  {"/s/f.\xffpng", false},
  };
  for (const auto& [path, renderable] : cases) {
    EXPECT_EQ(is_renderable(path), renderable) << path;
  }
}

// Answers from a table of paths and counts the questions.
struct ScriptedFiles {
  std::map<std::string, FileFacts> files;
  // Mutable because inspector() is const, yet the function it returns adds to this list.
  mutable std::vector<std::string> asked;

  FileInspector inspector() const {
    // Captures this object by pointer, so the object must outlive the inspector and stay where it
    // is.
    return [this](const std::filesystem::path& path) -> std::optional<FileFacts> {
      // Noted before the lookup, so that a question about a missing path is counted as well.
      asked.push_back(path.string());
      auto found = files.find(path.string());
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
  }
};

TEST(Resolve, NeedsARegularFileAndATime) {
  // The two times differ from each other and from kNow, so the instant in a candidate tells which
  // source it came from.
  const WallInstant born = kNow - 2h;
  const WallInstant modified = kNow - 1h;
  ScriptedFiles files;
  // Each size is different, which ties a candidate to the facts of its own file. The link has both
  // times, so only its first field, not regular, can be the reason it is refused.
  files.files = {{"/s/both.png", {true, 10, born, modified}},
                 {"/s/modified.png", {true, 11, std::nullopt, modified}},
                 {"/s/timeless.png", {true, 12, std::nullopt, std::nullopt}},
                 {"/s/link.png", {false, 13, born, modified}}};
  struct Case {
    const char* why;
    RawRecord record;
    std::optional<ScreenshotCandidate> candidate;
  };
  const Case cases[] = {
      {"the query's date wins", {"/s/both.png", kNow}, {{"/s/both.png", 10, kNow}}},
      {"then the birth time", {"/s/both.png", std::nullopt}, {{"/s/both.png", 10, born}}},
      {"then the modification time",
       {"/s/modified.png", std::nullopt},
       {{"/s/modified.png", 11, modified}}},
      {"no time at all", {"/s/timeless.png", std::nullopt}, std::nullopt},
      {"not a regular file", {"/s/link.png", kNow}, std::nullopt},
      {"gone", {"/s/gone.png", kNow}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(resolve(c.record, files.inspector()), c.candidate);
  }
}

TEST(CandidatesFrom, DropsOldDatesBeforeReadingAnyFile) {
  ScriptedFiles files;
  files.files = {{"/s/day.png", {true, 1, std::nullopt, kNow}},
                 {"/s/undated.png", {true, 2, kNow - 30h, std::nullopt}}};
  // The table has no entry for old.png: its date alone must drop it. The file day.png was modified
  // at kNow but is expected with the query's date, 24 hours earlier.
  const std::vector<RawRecord> records = {
      {"/s/old.png", kNow - 25h}, {"/s/day.png", kNow - 24h}, {"/s/undated.png", std::nullopt}};
  const std::vector<ScreenshotCandidate> candidates =
      candidates_from(records, kNow, files.inspector());
  // The record exactly at the window's start stays; the undated one is left to the window.
  EXPECT_EQ(candidates, (std::vector<ScreenshotCandidate>{{"/s/day.png", 1, kNow - 24h},
                                                          {"/s/undated.png", 2, kNow - 30h}}));
  // This is the proof that the date check comes first: old.png was never asked about, and the
  // others were asked once each, in record order.
  EXPECT_EQ(files.asked, (std::vector<std::string>{"/s/day.png", "/s/undated.png"}));
}

TEST(WithinRecentWindow, OrdersNewestFirstThenByPath) {
  // The window's start is inclusive: exactly 24 hours old stays and one nanosecond more is out.
  // There is no upper end, so a time in the future stays and sorts first. The two files of equal
  // time are listed in the reverse of the expected order, so merely keeping the input order would
  // fail.
  const std::vector<ScreenshotCandidate> candidates = {
      {"/s/a-c/d.png", 1, kNow - 1h},  {"/s/old.png", 2, kNow - 24h - 1ns},
      {"/s/a/b.png", 3, kNow - 1h},    {"/s/edge.png", 4, kNow - 24h},
      {"/s/future.png", 5, kNow + 1h}, {"/s/newer.png", 6, kNow - 1min},
  };
  std::vector<std::string> order;
  for (const auto& candidate : window::within_recent_window(candidates, kNow)) {
    order.push_back(candidate.path.string());
  }
  // Component by component, "a" comes before "a-c" although "/" is the larger byte.
  EXPECT_EQ(order, (std::vector<std::string>{"/s/future.png", "/s/newer.png", "/s/a/b.png",
                                             "/s/a-c/d.png", "/s/edge.png"}));
}

TEST(ReadFileFacts, ReadsTheEntryWithoutFollowingALink) {
  support::TestFolder folder;
  const std::string file = folder.write("shot.png", "12345");
  // The target is a regular file of five bytes, so an inspector that followed the link would
  // report it as regular.
  ASSERT_EQ(::symlink(file.c_str(), (folder / "link.png").c_str()), 0);
  const auto facts = read_file_facts(file);
  ASSERT_TRUE(facts.has_value());
  EXPECT_TRUE(facts->regular);
  EXPECT_EQ(facts->size, 5u);
  EXPECT_TRUE(facts->modified.has_value());
  const auto link = read_file_facts(folder / "link.png");
  // An entry that exists gives facts even when it is no regular file; only a missing one gives
  // none.
  ASSERT_TRUE(link.has_value());
  EXPECT_FALSE(link->regular);
  EXPECT_FALSE(read_file_facts(folder / "gone.png").has_value());
}

// The file's modification time, as tests can set it; no call sets a birth time.
std::optional<FileFacts> modification_time_only(const std::filesystem::path& path) {
  auto facts = read_file_facts(path);
  // Where the file system records a birth time, it would be the moment this test ran. Since
  // resolving prefers it to the modification time, the times set below would have no effect.
  if (facts) facts->born.reset();
  return facts;
}

void set_time(const std::filesystem::path& path, WallInstant at) {
  // The file clock may count from another epoch than the system clock, so the instant has to be
  // converted, not just cast.
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(at));
}

TEST(ScanDirectory, KeepsRenderableRegularFilesOfOneFolder) {
  support::TestFolder folder;
  // The last name makes dir.png a folder: its name is renderable, so only the check for a regular
  // file can keep it out.
  for (const char* name : {"SHOT.PNG", "a.JpEg", "b.Tiff", "c.tif", "d.heic", ".png", "e.png",
                           "future.pdf", "sub/inner.png", "old.png", "dir.png/inner.txt"}) {
    set_time(folder.write(name, "x"), kNow - 1h);
  }
  set_time(folder / "future.pdf", kNow + 1h);
  set_time(folder / "e.png", kNow - 2h);
  // One hour outside the window, so this file is dropped by its age although its kind is right.
  set_time(folder / "old.png", kNow - 25h);
  ASSERT_EQ(::symlink((folder / "SHOT.PNG").c_str(), (folder / "shot.png").c_str()), 0);

  std::vector<std::string> names;
  // Passing the inspector replaces the default one, so each candidate is dated by the time set
  // above. Among equal times SHOT.PNG comes before a.JpEg, because upper-case letters have smaller
  // byte values.
  for (const auto& candidate : scan_directory(folder.path(), kNow, modification_time_only)) {
    names.push_back(candidate.path.filename().string());
  }
  // Equal times come in path order; the link, the subfolder and the wrong kinds never.
  EXPECT_EQ(names,
            (std::vector<std::string>{"future.pdf", "SHOT.PNG", "a.JpEg", "b.Tiff", "e.png"}));
  // A folder that does not exist gives an empty list, so a caller cannot tell it from a folder
  // without screenshots.
  EXPECT_TRUE(scan_directory(folder / "missing", kNow).empty());
}

}  // namespace
}  // namespace tarnwick::screenshot_discovery
