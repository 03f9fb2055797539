/*
 * Checks the ps parser on text written in the tests, with no live processes. The first test parses
 * single lines and compares whole rows, so a case also pins the fields its description does not
 * mention. The second parses one listing of several lines, for what needs more than one: child
 * links, their order and repeated pids.
 */
#include "src/agents/process_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::agents {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The arguments follow the member order of ProcessRow, which is filled by position.
ProcessRow ps_row(std::uint32_t pid, std::uint32_t ppid, std::optional<std::uint32_t> pgid,
                  std::optional<std::string> stat, std::optional<std::string> tty,
                  std::string command) {
  return ProcessRow{pid, ppid, pgid, std::move(stat), std::move(tty), std::move(command)};
}

struct PsLineCase {
  const char* why;
  std::string line;
  // None when the line must add no row.
  std::optional<ProcessRow> row;
};

// The rejected lines fail at different steps: 4294967296 is one above the largest pid, "5 1 5"
// runs out at the fourth column, and "5 1 5 S pts/1" fills all five columns but leaves nothing for
// the command.
TEST(ParsePsOutput, ReadsOneLine) {
  const PsLineCase cases[] = {
      {"columns padded as ps aligns them, no terminal",
       "  412     1   412 Ss   ??       /usr/sbin/cfprefsd agent",
       ps_row(412, 1, 412, "Ss", std::nullopt, "/usr/sbin/cfprefsd agent")},
      {"a Linux terminal, tab separators, trailing blanks of the command kept",
       "7\t1\t7\tS+\tpts/3\tvim  notes.txt  ", ps_row(7, 1, 7, "S+", "pts/3", "vim  notes.txt  ")},
      {"one carriage return at the end is dropped", "7 1 7 S tty1 sh\r",
       ps_row(7, 1, 7, "S", "tty1", "sh")},
      {"/dev/ is stripped from the terminal", "8 1 8 S /dev/ttys004 zsh",
       ps_row(8, 1, 8, "S", "ttys004", "zsh")},
      {"a field shorter than five bytes keeps its prefix", "8 1 8 S /dev zsh",
       ps_row(8, 1, 8, "S", "/dev", "zsh")},
      {"placeholders give none", "9 1 - ? - sh",
       ps_row(9, 1, std::nullopt, std::nullopt, std::nullopt, "sh")},
      {"a pgid that is no number gives none and keeps the line", "9 1 x9 S ? sh",
       ps_row(9, 1, std::nullopt, "S", std::nullopt, "sh")},
      {"a leading plus", "+42 +1 +42 S ? sh", ps_row(42, 1, 42, "S", std::nullopt, "sh")},
      {"the largest pid", "4294967295 1 1 S ? sh",
       ps_row(4294967295u, 1, 1, "S", std::nullopt, "sh")},
      {"invalid UTF-8 in the command is replaced", "5 1 5 S ? a\xff",
       ps_row(5, 1, 5, "S", std::nullopt, "a\xEF\xBF\xBD")},
      {"a pid above 32 bits", "4294967296 1 1 S ? sh", std::nullopt},
      {"a minus sign", "-1 1 1 S ? sh", std::nullopt},
      {"a lone plus", "+ 1 1 S ? sh", std::nullopt},
      {"a parent that is no number", "5 x 1 S ? sh", std::nullopt},
      {"no command after the terminal", "5 1 5 S pts/1   ", std::nullopt},
      {"fewer than five fields", "5 1 5", std::nullopt},
      {"a comment", "  # 5 1 5 S ? sh", std::nullopt},
      {"only blanks", " \t\f ", std::nullopt},
  };
  for (const auto& c : cases) {
    ProcessTree tree = ProcessTree::parse_ps_output(c.line);
    if (!c.row) {
      EXPECT_THAT(tree.rows, IsEmpty()) << c.why;
      continue;
    }
    // Stops the test before begin() is dereferenced on an empty map.
    ASSERT_EQ(tree.rows.size(), 1u) << c.why;
    EXPECT_EQ(tree.rows.begin()->second, *c.row) << c.why;
  }
}

// Pid 30 stands before 20 in the listing, so the expected 20, 30 shows that the lists are sorted.
// The second line for pid 20 names parent 7, which no other line does, so a list for 7 could only
// come from that duplicate.
TEST(ParsePsOutput, LinksChildrenInAscendingOrderAndKeepsTheFirstLineOfAPid) {
  ProcessTree tree = ProcessTree::parse_ps_output(
      "    0     0     0 Ss  ?  kernel_task\n"
      "    1     0     1 Ss  ?  init\n"
      "   30     1    30 S   ?  later\n"
      "   20     1    20 S   ?  first\n"
      "   20     7    20 S   ?  duplicate\n"
      "   21    20    20 S   ?  last line without a line feed");
  // Six lines give five rows, as pid 20 appears twice.
  EXPECT_EQ(tree.rows.size(), 5u);
  EXPECT_EQ(tree.rows.at(20).command, "first");
  EXPECT_EQ(tree.rows.at(21).command, "last line without a line feed");
  EXPECT_THAT(tree.children.at(0), ElementsAre(1));  // pid 0 is no child of itself
  EXPECT_THAT(tree.children.at(1), ElementsAre(20, 30));
  EXPECT_THAT(tree.children.at(20), ElementsAre(21));
  EXPECT_FALSE(tree.children.contains(7));  // the dropped duplicate links nothing

  // Empty text is no error: it gives a tree with no rows and no lists.
  EXPECT_EQ(ProcessTree::parse_ps_output(""), ProcessTree{});
}

}  // namespace
}  // namespace tarnwick::agents
