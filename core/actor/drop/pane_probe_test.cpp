/*
 * Checks the probe's arguments, the reading of its output and the number parser. Most tests start
 * from one good row, change single fields and compare the whole reading, so both the kind of fault
 * and its details are fixed. Cases with two defects pin down the order of the checks, which
 * callers can see in the fault they get.
 */
#include "core/actor/drop/pane_probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::core {
namespace {

// A probe line in field order, without the final line feed.
std::string probe_line(std::vector<std::string> fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '|';
    line += fields[i];
  }
  return line;
}

// Values stand in the order of kPaneProbeRow, and the tests overwrite them by index, so a change
// to the table has to be repeated here.
std::vector<std::string> good_fields() {
  return {"%3", "0", "0", "claude", "1", "1", "4", "7", "120", "0", "/dev/pts/4", "4242"};
}

TEST(PaneProbeArgv, BuildsTheFiveArgumentsAndTheTwelveFieldFormat) {
  auto argv = pane_probe_argv("%12");
  EXPECT_EQ(argv[0], "display-message");
  EXPECT_EQ(argv[1], "-p");
  EXPECT_EQ(argv[2], "-t");
  EXPECT_EQ(argv[3], "%12");
  // The tilde is replaced first because the later replacements write tildes themselves, which
  // would otherwise be escaped again. The C++ "\n" puts a real line feed into the format, not a
  // backslash and a letter.
  const std::string text = "#{s/~/~7E/;s/[\\]/~5C/;s/[|]/~7C/;s/\n/~0A/:";
  EXPECT_EQ(
      argv[4],
      probe_line({"#{pane_id}", "#{pane_dead}", "#{pane_in_mode}", text + "pane_current_command}",
                  "#{session_attached}", "#{bracket_paste_flag}", "#{cursor_x}", "#{cursor_y}",
                  "#{pane_width}", "#{pane_input_off}", text + "pane_tty}", "#{pane_pid}"}));
}

TEST(ReadPaneProbe, WellFormedLineIsObserved) {
  auto reading = read_pane_probe("%3", probe_line(good_fields()) + "\n");
  const PaneObservation* seen = reading.observation();
  ASSERT_NE(seen, nullptr);
  // Follows the member order of PaneObservation, not the row order: the three texts, then the
  // numbers with the pid last, then the two flags.
  PaneObservation expected{"%3", "claude", "/dev/pts/4", 0, 1, 4, 7, 120, 4242, true, false};
  EXPECT_EQ(*seen, expected);
}

TEST(ReadPaneProbe, KeepsTextFieldsUntrimmedAndFlagsNonZero) {
  auto fields = good_fields();
  // "~7C" turns into a bar only after the row is split; a raw bar here would make thirteen fields.
  fields[3] = " v~7Ci\\rm\r%";  // a carriage return raw, and one as tmux 3.5 prints it
  fields[5] = "2";
  fields[9] = "+7";
  auto reading = read_pane_probe("%3", probe_line(fields) + "\n");
  ASSERT_NE(reading.observation(), nullptr);
  EXPECT_EQ(reading.observation()->current_command, " v|i\rm\r%");
  EXPECT_TRUE(reading.observation()->bracketed_paste);
  EXPECT_TRUE(reading.observation()->input_off);
}

TEST(ReadPaneProbe, LineShapeDecidesAvailability) {
  const std::string line = probe_line(good_fields());
  EXPECT_EQ(read_pane_probe("%3", std::nullopt), (ProbeReading{ProbeReading::Unavailable{false}}));
  // In turn: nothing at all, a missing final line feed, one line feed too many, and a second line
  // after or before the good one.
  const std::vector<std::string> not_one_line = {"", line, line + "\n\n", line + "\nx\n",
                                                 "x\n" + line + "\n"};
  for (const auto& output : not_one_line) {
    EXPECT_EQ(read_pane_probe("%3", output), (ProbeReading{ProbeReading::Unavailable{true}}))
        << output;
  }
  // A carriage return is not a line break: it stays in the last field, which then
  // fails as a number.
  EXPECT_EQ(read_pane_probe("%3", line + "\r\n"),
            (ProbeReading{ProbeReading::Invalid{{ProbeFault::BadNumber{"pane_pid"}}}}));
}

TEST(ReadPaneProbe, FaultsInStepOrder) {
  // Spoils exactly one field of the good row, so the expected fault can come from that field
  // alone.
  auto with = [](std::size_t index, std::string value) {
    auto fields = good_fields();
    fields[index] = std::move(value);
    return probe_line(fields) + "\n";
  };
  auto eleven = good_fields();
  eleven.pop_back();
  auto thirteen = good_fields();
  thirteen.push_back("x");
  auto invalid = [](ProbeFault fault) { return ProbeReading{ProbeReading::Invalid{fault}}; };

  struct Case {
    std::string output;
    ProbeReading expected;
  };
  // The first row is a lone line feed: once it is removed the text is empty, with no separators,
  // and so counts as one field.
  const std::vector<Case> cases = {
      {"\n", invalid({ProbeFault::FieldCount{1}})},
      {probe_line(eleven) + "\n", invalid({ProbeFault::FieldCount{11}})},
      {probe_line(thirteen) + "\n", invalid({ProbeFault::FieldCount{13}})},
      {with(0, "%4"), invalid({ProbeFault::PaneMismatch{"%3", "%4"}})},
      {with(1, "1"), invalid({ProbeFault::PaneDead{}})},
      {with(1, "x"), invalid({ProbeFault::BadNumber{"pane_dead"}})},
      {with(2, "-1"), invalid({ProbeFault::BadNumber{"pane_in_mode"}})},
      {with(4, ""), invalid({ProbeFault::BadNumber{"session_attached"}})},
      // The bracket flag field is read as it came: empty fails.
      {with(5, ""), invalid({ProbeFault::BadNumber{"bracket_paste_flag"}})},
      {with(6, "-1"), invalid({ProbeFault::BadNumber{"cursor_x"}})},
      {with(7, "+"), invalid({ProbeFault::BadNumber{"cursor_y"}})},
      {with(8, "4294967296"), invalid({ProbeFault::BadNumber{"pane_width"}})},
      {with(9, " 1"), invalid({ProbeFault::BadNumber{"pane_input_off"}})},
      {with(11, "12a"), invalid({ProbeFault::BadNumber{"pane_pid"}})},
      // An escape no tmux release prints.
      {with(3, "vi\\m"), invalid({ProbeFault::BadEscape{}})},
  };
  for (const auto& c : cases) EXPECT_EQ(read_pane_probe("%3", c.output), c.expected) << c.output;

  // A dead pane is reported even when a later number is bad; the first bad number wins.
  auto dead_and_bad = good_fields();
  dead_and_bad[1] = "1";
  // Field 6 is bad too, but field 1 is examined before it, so PaneDead is expected.
  dead_and_bad[6] = "x";
  EXPECT_EQ(read_pane_probe("%3", probe_line(dead_and_bad) + "\n"),
            invalid({ProbeFault::PaneDead{}}));
  auto two_bad = good_fields();
  two_bad[11] = "x";
  // Both fields are bad; cursor_x is reported because index 6 is read before index 11, whatever
  // order they were set in here.
  two_bad[6] = "y";
  EXPECT_EQ(read_pane_probe("%3", probe_line(two_bad) + "\n"),
            invalid({ProbeFault::BadNumber{"cursor_x"}}));
}

TEST(ParseProbeNumber, AcceptsOnlyAnOptionalPlusAndDigitsWithinThirtyTwoBits) {
  EXPECT_EQ(parse_probe_number("+42"), 42u);
  EXPECT_EQ(parse_probe_number("0"), 0u);
  EXPECT_EQ(parse_probe_number("007"), 7u);
  EXPECT_EQ(parse_probe_number("4294967295"), 4294967295u);
  // The twenty nines would not fit in 64 bits, but are refused at the tenth digit, when the value
  // first passes the limit. The last entry is a full-width digit one, whose UTF-8 bytes all lie
  // outside '0' to '9'.
  for (std::string_view bad :
       {"", "+", "-", "-1", "-0", "++1", "4294967296", "99999999999999999999", "1 ", "１"}) {
    EXPECT_EQ(parse_probe_number(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tarnwick::core
