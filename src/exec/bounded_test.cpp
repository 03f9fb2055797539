/*
 * Builds run records by hand, without starting a program, and checks the reason text for each kind
 * of outcome.
 */
#include "src/exec/bounded.hpp"

#include <gtest/gtest.h>

namespace tarnwick::exec {
namespace {

using namespace std::chrono_literals;

// `success` is not derived from the code, so a case has to pass an Exited whose two fields agree.
Bounded record(BoundedOutcome outcome, std::string stderr_text = "",
               std::chrono::nanoseconds elapsed = 0ns) {
  Bounded bounded;
  bounded.stderr = std::move(stderr_text);
  bounded.elapsed = elapsed;
  bounded.outcome = outcome;
  return bounded;
}

TEST(BoundedFailureReason, NamesHowTheRunFailed) {
  struct Case {
    const char* name;
    Bounded bounded;
    std::optional<std::string> expected;
  };
  // Milliseconds are cut, not rounded: 1,234,999,999 ns gives 1234 and 999 us gives 0. An empty
  // standard error still leaves the colon and blank after the code.
  Case cases[] = {
      {"success", record(Exited{0, true}, "warning\n"), std::nullopt},
      {"exit code with empty stderr", record(Exited{1, false}), "exit 1: "},
      {"exit code takes the first non-blank line", record(Exited{2, false}, "\n  no server  \r\nx"),
       "exit 2: no server"},
      {"signal", record(Exited{std::nullopt, false}, "killed\n"), "exit signal: killed"},
      {"timed out counts whole milliseconds", record(TimedOut{}, "partial", 1234999999ns),
       "timed out after 1234ms"},
      {"timed out under a millisecond", record(TimedOut{}, "", 999us), "timed out after 0ms"},
      {"spawn failed",
       record(SpawnFailed{std::errc::no_such_file_or_directory},
              "failed to spawn tmux: No such file or directory"),
       "failed to spawn tmux: No such file or directory"},
      {"wait failed", record(WaitFailed{}, "\nboom\nwait failed: No child processes"), "boom"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bounded.failure_reason(), c.expected) << c.name;
    // Ties the two methods together: a record has a reason exactly when it did not succeed.
    EXPECT_EQ(c.bounded.succeeded(), !c.expected.has_value()) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::exec
