#include "tests/whole_drop/slowed_clock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace tarnwick::whole_drop {
namespace {

using namespace std::chrono_literals;

// The slowed runners, the local programs' and the SSH check and scan lanes', give a
// program `factor` times its time-out and its output readers `factor` times their grace
// period; with a factor of 1 both are the real ones. The descendant keeps standard
// output open 0.6 s after the program exits: longer than the real grace period, shorter
// than ten of them.
TEST(SlowedClock, RunnersStretchTheTimeOutAndTheReadersGracePeriod) {
  struct Case {
    int factor;
    std::string script;
    std::chrono::nanoseconds timeout;
    bool succeeds;
    std::string output;
  };
  const std::string late_stream = "(sleep 0.6; echo late) 2>/dev/null & echo early; exit 0";
  const Case cases[] = {
      {1, "sleep 0.3; echo done", 100ms, false, ""},
      {10, "sleep 0.3; echo done", 100ms, true, "done\n"},
      {1, late_stream, 5s, false, ""},
      {10, late_stream, 5s, true, "early\nlate\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.factor) + ": " + c.script);
    const SlowedClock clock(c.factor);
    const exec::Bounded runs[] = {
        clock.runner()("sh", {"-c", c.script}, std::nullopt, c.timeout),
        clock.ssh_runner()("sh", {"-c", c.script}, c.timeout, nullptr),
    };
    for (const exec::Bounded& run : runs) {
      EXPECT_EQ(run.succeeded(), c.succeeds) << run.stderr;
      if (!c.succeeds) {
        EXPECT_TRUE(std::holds_alternative<exec::TimedOut>(run.outcome));
      }
      EXPECT_EQ(run.stdout, c.output);
    }
  }
}

}  // namespace
}  // namespace tarnwick::whole_drop
