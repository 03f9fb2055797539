// The ps readers and the osascript arguments the terminal adapters share.
#include "src/transports/lane/process_reads.hpp"

#include <gtest/gtest.h>

#include "src/transports/lane/osascript_argv.hpp"

namespace tarnwick::transports::lane {
namespace {

// Rows with several lines show that a line which does not count is passed over without ending the
// search. The "zsh" row has no final line feed, so it also covers text that stops in the middle of
// a line.
TEST(ForegroundCommFromPs, TakesTheFirstForegroundLinesCommandBaseName) {
  struct Case {
    const char* why;
    const char* output;
    std::optional<std::string> command;
  } cases[] = {
      {"a path gives its base name", "  4242  4242  4242 S+   /usr/local/bin/claude\n", "claude"},
      // The shell is in the background (its group is not the foreground group).
      {"the background line is passed over", "100 100 200 Ss bash\n200 200 200 S+ node\n", "node"},
      {"words from the fifth on are joined by one blank", "7 7 7 R+ Web   Content\n",
       "Web Content"},
      {"signed groups with a sign", "7 +7 7 R+ vim\n", "vim"},
      {"four words have no command; the next line decides", "7 7 7 R+\n8 8 8 S+ top\n", "top"},
      {"fewer than four words never count", "7 7 7\n", std::nullopt},
      {"groups that do not read", "7 x x S+ sh\n", std::nullopt},
      {"blank lines are skipped", "\n   \n9 9 9 S+ zsh", "zsh"},
      {"nothing at all", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the row's reason to a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(foreground_comm_from_ps(c.output), c.command);
  }
}

// The pid search accepts lines of three words, which the command search does not. 4294967296 is
// one more than the largest 32-bit value, so it must give none and not wrap round to 0.
TEST(ForegroundPidFromPs, TakesTheFirstForegroundLinesPid) {
  struct Case {
    const char* why;
    const char* output;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {"the background shell is passed over", "100 100 200 Ss bash\n200 200 200 S+ node\n", 200},
      {"three words are enough", "  4242 4242 4242\n", 4242},
      {"pid 0 never counts; the next line decides", "0 5 5 S+ a\n6 5 5 S+ b\n", 6},
      {"a pid that does not read", "x 5 5 S+ a\n", std::nullopt},
      {"a pid past 32 bits", "4294967296 5 5 S+ a\n", std::nullopt},
      {"nothing at all", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(foreground_pid_from_ps(c.output), c.pid);
  }
}

// The default process reader is left in place; a blank tty returns before it is called, so the
// result does not depend on the machine's processes.
TEST(PidOnTty, ABlankTtyIsNoneWithoutRunningPs) {
  EXPECT_EQ(pid_on_tty(""), std::nullopt);
  EXPECT_EQ(pid_on_tty("  \t"), std::nullopt);
}

// "run\n" leaves an empty piece after its line feed, which adds no argument. In the carriage
// return row "c\r" ends the script without a line feed, so its carriage return stays. The extra
// "-e text" remains a single argument after "--", although it looks like an option.
TEST(OsascriptArgv, GivesEachLineAsItsOwnArgument) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* why;
    const char* script;
    Args extra;
    Args expected;
  } cases[] = {
      {"indentation is kept, blank lines are skipped",
       "tell app\n\n  say 1\n   \nend tell",
       {},
       {"-e", "tell app", "-e", "  say 1", "-e", "end tell"}},
      // One carriage return goes with its line feed; a second one stays.
      {"carriage returns before line feeds",
       "a\r\nb\r\r\nc\r",
       {},
       {"-e", "a", "-e", "b\r", "-e", "c\r"}},
      {"extra arguments follow \"--\"",
       "run\n",
       {"GUID-1", "-e text"},
       {"-e", "run", "--", "GUID-1", "-e text"}},
      {"nothing to run", "\n \n", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(osascript_argv(c.script, c.extra), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick::transports::lane
