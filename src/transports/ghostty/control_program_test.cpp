// The expiry the Ghostty control program is given.
#include "src/transports/ghostty/control_program.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick::transports::ghostty {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

TEST(ExpiryArgument, IsNowPlusTheBudgetLessTheExitReserve) {
  const Clock::time_point at_1000_ms{std::chrono::duration_cast<Clock::duration>(1000ms)};
  // The latest time the clock can hold, where adding 10 s less the reserve must overflow.
  const Clock::time_point latest{Clock::duration::max()};
  struct Case {
    const char* why;
    Clock::time_point now;
    std::chrono::nanoseconds budget;
    std::string expiry;
  };
  // The first row is 1000 + 2000 - 150 = 2850. In the second, 0.999 ms remains after the reserve
  // and is cut off. An hour before 1970 the sum is still negative, -3600000 + 1850 ms, and is
  // written as 0.
  const Case cases[] = {
      {"a 2 s budget", at_1000_ms, 2s, "2850"},
      {"fractions of a millisecond are cut", at_1000_ms, 150ms + 999us, "1000"},
      {"a budget shorter than the reserve adds nothing", at_1000_ms, 100ms, "1000"},
      {"a negative budget adds nothing", at_1000_ms, -5s, "1000"},
      {"before 1970 writes 0", Clock::time_point{} - 1h, 2s, "0"},
      {"an overflowing sum keeps now", latest, 10s,
       std::to_string(
           std::chrono::duration_cast<std::chrono::milliseconds>(latest.time_since_epoch())
               .count())},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expiry_argument(c.now, c.budget), c.expiry) << c.why;
  }
}

// Checks the embedded text itself without running it: the system section must open the program,
// its end marker must be present, and so must the run function, which osascript calls with the
// arguments.
TEST(ControlProgram, KeepsItsSystemSectionFirst) {
  const std::string_view program = control_program();
  EXPECT_TRUE(program.starts_with("// ---- system:"));
  EXPECT_NE(program.find("// ---- end of system ----"), std::string_view::npos);
  EXPECT_NE(program.find("function run(argv)"), std::string_view::npos);
}

}  // namespace
}  // namespace tarnwick::transports::ghostty
