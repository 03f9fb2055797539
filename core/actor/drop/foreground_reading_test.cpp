/*
 * Feeds literal ps output to read_foreground_state and compares the verdict. A table covers
 * matching, process states, line shapes and doubled backslashes, and a second test covers names
 * cut at fifteen bytes.
 */
#include "core/actor/drop/foreground_reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::core {
namespace {

using R = ForegroundReading;

TEST(ReadForegroundState, ReadsTheFrontLines) {
  struct Case {
    const char* name;
    std::optional<std::string> output;
    std::string expected_command;
    R expected;
  };
  // Several rows fix which verdict wins when lines disagree: a match on the first line gives way
  // to Stopped when a "T+" line follows, and to Unknown when a "D+" or broken line follows. In the
  // last row the expected name holds three backslashes, which undo to two, while ps shows one, so
  // neither comparison succeeds.
  const std::vector<Case> cases = {
      {"no output", std::nullopt, "node", R::Unknown},
      {"empty output", "", "node", R::Unknown},
      {"last path part matches", "  100   100   100 S+   /usr/local/bin/node\n", "node",
       R::Matches},
      {"whole command matches", "100 100 100 R+ node", "node", R::Matches},
      {"nothing in front", "100 100 200 S node\n", "node", R::Unknown},
      {"shell behind, agent in front", "  90 90 100 Ss bash\n 100 100 100 S+ claude\n", "claude",
       R::Matches},
      {"other program in front", "100 100 100 S+ vim\n", "claude", R::OtherProgram},
      {"letter case differs", "100 100 100 S+ Claude\n", "claude", R::OtherProgram},
      {"stopped after a match", "100 100 100 S+ node\n101 100 100 T+ node\n", "node", R::Stopped},
      {"zombie", "100 100 100 Z+ node\n", "node", R::Stopped},
      {"idle and uninterruptible states read", "100 100 100 I+ a\n101 100 100 U+ node\n", "node",
       R::Matches},
      {"disk sleep is unknown at once", "100 100 100 S+ node\n101 100 100 D+ node\n", "node",
       R::Unknown},
      {"traced lower-case t is unknown", "100 100 100 t+ node\n", "node", R::Unknown},
      {"blank lines and CR LF", "\r\n   \n100 100 100 S+ node\r\n\n", "node", R::Matches},
      {"two words joined with one space", "100 100 100 S+ my   tool\n", "my tool", R::Matches},
      {"too few fields", "100 100 100\n", "node", R::Unknown},
      {"no command", "100 100 100 S+   \n", "node", R::Unknown},
      {"bad pgid", "100 x 100 S+ node\n", "node", R::Unknown},
      {"signed numbers", "100 +100 100 S+ node\n", "node", R::Matches},
      {"negative tpgid is not in front", "100 100 -1 S node\n", "node", R::Unknown},
      {"bad line after a match", "100 100 100 S+ node\nbroken\n", "node", R::Unknown},
      {"pid is not parsed", "x 100 100 S+ node\n", "node", R::Matches},
      // tmux 3.8 reports each backslash of a program's name doubled.
      {"backslashes doubled by tmux", "100 100 100 S+ cat|5%\\x\\\\y\n", "cat|5%\\\\x\\\\\\\\y",
       R::Matches},
      {"backslashes as they are", "100 100 100 S+ cat\\x\n", "cat\\x", R::Matches},
      {"one backslash is not two", "100 100 100 S+ cat\\x\n", "cat\\\\\\x", R::OtherProgram},
  };
  for (const auto& c : cases) {
    // The row's name is printed on failure, since the loop makes all rows share one source line.
    EXPECT_EQ(read_foreground_state(c.output, c.expected_command), c.expected) << c.name;
  }
}

TEST(ReadForegroundState, NameCutToFifteenBytesMatchesTheCommandItBegins) {
  // Linux ps prints at most 15 bytes of a command name; tmux reports it whole.
  const std::string cut = "100 100 100 S+ a-very-long-age\n";
  // "a-very-long-age" is exactly fifteen bytes, which is what switches the comparison from whole
  // names to prefixes.
  EXPECT_EQ(read_foreground_state(cut, "a-very-long-agent-name"), R::Matches);
  // The cut name does not begin the full path, so this passes only because the directories are
  // dropped from the expected command first.
  EXPECT_EQ(read_foreground_state(cut, "/opt/bin/a-very-long-agent-name"), R::Matches);
  // Reaching the length limit is not enough by itself; the expected command must also start with
  // the cut name.
  EXPECT_EQ(read_foreground_state(cut, "another-long-agent"), R::OtherProgram);
  // Shorter names are compared whole.
  EXPECT_EQ(read_foreground_state("100 100 100 S+ a-very-long-ag\n", "a-very-long-agent"),
            R::OtherProgram);
}

}  // namespace
}  // namespace tarnwick::core
