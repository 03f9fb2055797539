// Reading the macOS hot-key list through a fake plutil at the configured path: what it is
// asked, and every way the read collapses to unknown, within its bound.
#include "src/shortcuts/read_reserved_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "support/test_folder.hpp"

namespace tarnwick::shortcuts {
namespace {

using namespace std::chrono_literals;

constexpr auto kExecutable = std::filesystem::perms::owner_all;

// A plutil that prints this list: ⌥⌘4 taken by a user hot key.
const std::string kList =
    R"({"AppleSymbolicHotKeys":{"60":{"enabled":true,"value":{"type":"standard","parameters":[52,21,1572864]}}}})";

// Writes a shell script in place of plutil and starts it through the real runner, so exits,
// signals and deadlines are genuine while each start is counted. The same test folder holds the
// script and serves as the home.
class ReadReservedStateTest : public ::testing::Test {
 protected:
  ReservedStateSource source_for(const std::string& body) {
    ReservedStateSource source;
    source.plutil = folder_.write("bin/plutil", "#!/bin/sh\n" + body, kExecutable);
    // The runner is copied out before `run` is replaced. A wrapper that called `source.run`
    // instead would call itself, through a reference to a local that is gone after the return.
    const exec::CommandRunner real = source.run;
    // The wrapper keeps `this` for the counter, so a source must not be run after its fixture is
    // gone.
    source.run = [this, real](const std::string& program, const std::vector<std::string>& args,
                              std::optional<std::string_view> input,
                              std::chrono::nanoseconds timeout) {
      ++runs_;
      return real(program, args, input, timeout);
    };
    source.home = [home = folder_.path().string()] { return std::optional<std::string>(home); };
    return source;
  }

  support::TestFolder folder_;
  std::atomic<int> runs_{0};
};

TEST_F(ReadReservedStateTest, AsksPlutilForTheListAsJsonOnStandardOutput) {
  const std::string args_file = folder_ / "args";
  // The script writes its arguments one per line to a file before it prints the list, so a single
  // run checks both the call and the parsed result.
  ReservedStateSource source =
      source_for("printf '%s\\n' \"$@\" > '" + args_file + "'\necho '" + kList + "'\n");
  const ReservedState state = read_reserved_state(source);
  ASSERT_TRUE(state.is_known());
  ASSERT_NE(state.first_same({kOptionFlag | kCommandFlag, 21}), nullptr);
  EXPECT_EQ(state.first_same({kOptionFlag | kCommandFlag, 21})->id, 60u);
  std::ifstream written(args_file);
  std::stringstream args;
  args << written.rdbuf();
  EXPECT_EQ(args.str(), "-convert\njson\n-o\n-\n" + folder_.path().string() +
                            "/Library/Preferences/com.apple.symbolichotkeys.plist\n");
}

TEST_F(ReadReservedStateTest, EveryFailureOfTheChildIsUnknownWithinTheBound) {
  struct Case {
    const char* why;
    std::string body;
  };
  // Where the full valid list is printed, the content cannot be the reason for the unknown state;
  // only the delay, the exit, the signal or the open output can.
  const Case cases[] = {
      {"slower than the deadline", "sleep 3\necho '" + kList + "'\n"},
      {"a failing exit, even with the list printed", "echo '" + kList + "'\nexit 1\n"},
      {"killed by a signal", "echo '" + kList + "'\nkill -9 $$\n"},
      {"output that is no JSON", "echo 'bplist00'\n"},
      {"no AppleSymbolicHotKeys", "echo '{\"Other\":{}}'\n"},
      {"AppleSymbolicHotKeys that is no object", "echo '{\"AppleSymbolicHotKeys\":[1]}'\n"},
      {"a grandchild keeps standard output open", "echo '" + kList + "'\nsleep 3 &\nexit 0\n"},
  };
  for (const Case& c : cases) {
    // The clock starts before the script is written, so that work also counts against the 3750 ms
    // allowed.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(read_reserved_state(source_for(c.body)).is_known()) << c.why;
    // 2 s for the child and 250 ms for its output, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2250ms + 1500ms) << c.why;
  }
}

TEST_F(ReadReservedStateTest, NoPlutilOrNoHomeIsUnknownAndWithoutHomeNothingRuns) {
  ReservedStateSource missing = source_for("echo '" + kList + "'\n");
  missing.plutil = folder_ / "bin/absent";
  EXPECT_FALSE(read_reserved_state(missing).is_known());

  ReservedStateSource homeless = source_for("echo '" + kList + "'\n");
  homeless.home = [] { return std::optional<std::string>(); };
  // The read with the absent program went through the same counting wrapper, so the count starts
  // again from zero here.
  runs_ = 0;
  EXPECT_FALSE(read_reserved_state(homeless).is_known());
  EXPECT_EQ(runs_, 0);
}

}  // namespace
}  // namespace tarnwick::shortcuts
