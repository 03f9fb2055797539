// Whether a pane's read-back shows a pasted payload.
#include "src/transports/tmux/readback.hpp"

#include <gtest/gtest.h>

namespace tarnwick::transports::tmux {
namespace {

struct InOrderCase {
  std::string haystack;
  std::string payload;
  bool found;
};

TEST(LinesInOrder, FollowsLineRules) {
  const InOrderCase cases[] = {
      {"$ a\nb\n", "a\r\nb", true},    // a carriage return before a line feed is dropped
      {"abc\n", "abc\n", true},        // a final line feed makes no extra line
      {"x\n\ny\n", "x\n\n\ny", true},  // empty lines match without moving
      {"b\na\n", "a\nb", false},       // order matters
      {"ab", "a\nb", true},            // each line is searched after the previous match
      {"aa", "aa\naa", false},         // matches do not overlap
      {"", "\n", true},                // only empty lines
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_in_order(c.haystack, c.payload), c.found) << c.haystack << " / " << c.payload;
  }
}

TEST(LinesInOrder, CountsNonOverlappingOccurrences) {
  EXPECT_EQ(lines_in_order_count("p q\np q\n", "p q"), 2u);
  EXPECT_EQ(lines_in_order_count("a\nb\na\n", "a\nb"), 1u);
  EXPECT_EQ(lines_in_order_count("anything", "\n\n"), 1u);
}

TEST(JoinedRows, TrimsFirstRowRightAndLaterRowsBothSides) {
  EXPECT_EQ(joined_rows("  $ /tmp/long/pa \n    th/shot.png  \n\tend"),
            "  $ /tmp/long/path/shot.pngend");
}

struct ShowsCase {
  std::string name;
  std::string readback;
  std::string payload;
  std::optional<std::string> before;
  bool shows;
};

TEST(ReadbackShows, DecidesFromReadbackAndBeforeText) {
  const std::string path = "/Users/me/Library/Caches/cap-1.png";
  const ShowsCase cases[] = {
      {"empty payload", "anything", "", std::nullopt, false},
      {"plain", "$ " + path + "\n", path, std::nullopt, true},
      {"wrapped with indented rows", "$ /Users/me/Lib\n    rary/Caches/c\n    ap-1.png\n", path,
       std::string("$ \n"), true},
      {"absent", "$ \n", path, std::nullopt, false},
      {"new placeholder", "> [Pasted text #1 +2 lines]\n", "a\nb\nc", std::string("> \n"), true},
      // The line count is read as a number, zero-padded or not.
      {"new placeholder, zero-padded count", "> [Pasted text #1 +02 lines]\n", "a\nb\nc",
       std::string("> \n"), true},
      {"placeholder already there", "> [Pasted text #1 +2 lines]\n", "a\nb\nc",
       std::string("> [Pasted text #1 +2 lines]\n"), false},
      {"placeholder without before-text", "> [Pasted text #1 +2 lines]\n", "a\nb\nc", std::nullopt,
       false},
      {"placeholder of another size", "> [Pasted text #1 +3 lines]\n", "a\nb\nc", std::string(""),
       false},
      // A payload already on screen confirms only when it appears once more.
      {"already on screen, nothing new", "$ " + path + "\n", path, "$ " + path + "\n", false},
      {"already on screen, pasted again", "$ " + path + "\n$ " + path + "\n", path,
       "$ " + path + "\n", true},
      {"already on screen wrapped, pasted again",
       "$ /Users/me/Lib\n  rary/Caches/cap-1.png " + path, path,
       "$ /Users/me/Lib\n  rary/Caches/cap-1.png ", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readback_shows(c.readback, c.payload, c.before), c.shows) << c.name;
  }
}

TEST(CollapsedPaste, CountsPlaceholdersOfOneLineCount) {
  EXPECT_EQ(CollapsedPaste::count_in(2, "[Pasted text #1 +2 lines] [Pasted text #12 +2 lines]"),
            2u);
  EXPECT_EQ(CollapsedPaste::count_in(2, "[Pasted text # +2 lines]"), 0u);
  EXPECT_EQ(CollapsedPaste::count_in(2, "[Pasted text #[Pasted text #3 +2 lines]"), 1u);
  EXPECT_EQ(CollapsedPaste::count_in(2, "[Pasted text #1 +99999999999999999999999 lines]"), 0u);
  // The count is read as a number: a zero-padded count names the same count.
  EXPECT_EQ(CollapsedPaste::count_in(1, "[Pasted text #2 +01 lines]"), 1u);
  EXPECT_EQ(skip_digits("42 rest"), std::optional<std::string_view>(" rest"));
  EXPECT_EQ(skip_digits("x42"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::transports::tmux
