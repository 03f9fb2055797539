#include "src/exec/run.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <span>
#include <sstream>
#include <system_error>
#include <thread>

#include "src/exec/command_runner.hpp"

namespace tarnwick::exec {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

constexpr auto kLong = 10s;

Bounded sh(std::string_view script, std::optional<std::string_view> input = std::nullopt,
           std::chrono::nanoseconds timeout = kLong, const std::atomic<bool>* cancel = nullptr) {
  return run("sh", {"-c", script}, input, timeout, cancel);
}

std::optional<std::int32_t> exit_code(const Bounded& bounded) {
  const auto* exited = std::get_if<Exited>(&bounded.outcome);
  return exited ? exited->code : std::nullopt;
}

// A folder of fake programs, removed afterwards.
class FakePrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-exec-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write_program(const std::string& name, const std::string& content,
                            std::filesystem::perms permissions) {
    auto path = folder_ / name;
    std::ofstream(path) << content;
    std::filesystem::permissions(path, permissions);
    return path.string();
  }

  std::filesystem::path folder_;
};

TEST(Run, ReturnsOutputBytesUnchangedAndStderrAsValidText) {
  Bounded bounded = sh(R"(printf 'a\000b\377\n'; printf 'bad \377 byte' >&2)");
  EXPECT_TRUE(bounded.succeeded());
  EXPECT_EQ(exit_code(bounded), 0);
  EXPECT_EQ(bounded.stdout, std::string("a\0b\xFF\n", 5));
  EXPECT_EQ(bounded.stderr, "bad \xEF\xBF\xBD byte");
  EXPECT_TRUE(bounded.abandoned.empty());
  EXPECT_EQ(bounded.failure_reason(), std::nullopt);
}

TEST(Run, PassesEachArgumentUnchangedWithoutAShell) {
  const std::vector<std::string> args = {"%s|", "two words", "$HOME", "; echo injected",
                                         "'\"", "",          "*"};
  Bounded bounded = run("printf", args, std::nullopt, kLong);
  EXPECT_TRUE(bounded.succeeded()) << bounded.stderr;
  EXPECT_EQ(bounded.stdout, "two words|$HOME|; echo injected|'\"||*|");

  // Any sequence of texts will do.
  const std::array<std::string_view, 2> array = {"%s", "array"};
  const std::list<const char*> list = {"%s", "list"};
  const std::string_view items[] = {"%s", "span"};
  EXPECT_EQ(run("printf", array, std::nullopt, kLong).stdout, "array");
  EXPECT_EQ(run("printf", list, std::nullopt, kLong).stdout, "list");
  EXPECT_EQ(run("printf", std::span(items), std::nullopt, kLong).stdout, "span");
  EXPECT_EQ(run("/usr/bin/printf", {"%s", "by path"}, std::nullopt, kLong).stdout, "by path");
}

TEST(Run, ChildEnvironmentDropsLcAllAndSetsAUtf8Ctype) {
  setenv("LC_ALL", "C", 1);
  setenv("LC_CTYPE", "POSIX", 1);
  setenv("TARNWICK_EXEC_PROBE", "inherited", 1);
  Bounded bounded = run("env", {}, std::nullopt, kLong);
  Bounded charmap = run("locale", {"charmap"}, std::nullopt, kLong);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  unsetenv("TARNWICK_EXEC_PROBE");

  EXPECT_THAT(bounded.stdout, Not(HasSubstr("LC_ALL=")));
  EXPECT_THAT(bounded.stdout, HasSubstr("\nLC_CTYPE=C.UTF-8\n"));
  EXPECT_THAT(bounded.stdout, Not(HasSubstr("LC_CTYPE=POSIX")));
  EXPECT_THAT(bounded.stdout, HasSubstr("TARNWICK_EXEC_PROBE=inherited\n"));
  // The locale exists: programs really get UTF-8.
  EXPECT_EQ(charmap.stdout, "UTF-8\n") << charmap.stderr;
}

TEST(Run, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    std::optional<std::int32_t> code;
    std::string reason;
  };
  const Case cases[] = {
      {"exit 1", 1, "exit 1: "},
      {"exit 255", 255, "exit 255: "},
      {"printf '\\n  \\r\\n  no server  \\r\\nsecond\\n' >&2; exit 3", 3, "exit 3: no server"},
      {"echo terminated >&2; kill -TERM $$", std::nullopt, "exit signal: terminated"},
      {"kill -KILL $$", std::nullopt, "exit signal: "},
  };
  for (const auto& c : cases) {
    Bounded bounded = sh(c.script);
    ASSERT_TRUE(std::holds_alternative<Exited>(bounded.outcome)) << c.script;
    EXPECT_FALSE(bounded.succeeded()) << c.script;
    EXPECT_EQ(exit_code(bounded), c.code) << c.script;
    EXPECT_EQ(bounded.failure_reason(), c.reason) << c.script;
  }
}

TEST_F(FakePrograms, ReportsProgramsThatCannotStart) {
  const std::string not_executable =
      write_program("not-executable", "#!/bin/sh\nexit 0\n",
                    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string missing_path = (folder_ / "missing").string();
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::errc kind;
    std::string message;
  };
  const Case cases[] = {
      {missing_path, {}, std::errc::no_such_file_or_directory, "No such file or directory"},
      {"tarnwick-no-such-program",
       {},
       std::errc::no_such_file_or_directory,
       "No such file or directory"},
      {not_executable, {}, std::errc::permission_denied, "Permission denied"},
      // A NUL would cut the argument short: refused rather than passed altered.
      {"printf", {std::string("a\0b", 3)}, std::errc::invalid_argument, "Invalid argument"},
  };
  for (const auto& c : cases) {
    Bounded bounded = run(c.program, c.args, "input", kLong);
    const auto* failed = std::get_if<SpawnFailed>(&bounded.outcome);
    ASSERT_NE(failed, nullptr) << c.program;
    EXPECT_EQ(failed->kind, c.kind) << c.program;
    EXPECT_EQ(bounded.stderr, "failed to spawn " + c.program + ": " + c.message);
    EXPECT_EQ(bounded.failure_reason(), bounded.stderr);
    EXPECT_TRUE(bounded.stdout.empty());
    EXPECT_TRUE(bounded.abandoned.empty());
  }
}

TEST_F(FakePrograms, RunsAFakeProgramByPath) {
  const std::string tool = write_program("fake-tool", "#!/bin/sh\necho \"fake $1\"\nexit 4\n",
                                         std::filesystem::perms::owner_all);
  Bounded bounded = run(tool, {"answer"}, std::nullopt, kLong);
  EXPECT_EQ(exit_code(bounded), 4);
  EXPECT_EQ(bounded.stdout, "fake answer\n");
}

TEST(Run, KillsAProgramPastItsDeadline) {
  for (auto timeout : {0ms, 100ms}) {
    const auto started = Clock::now();
    Bounded bounded = run("sleep", {"5"}, std::nullopt, timeout);
    const auto took = Clock::now() - started;
    ASSERT_TRUE(std::holds_alternative<TimedOut>(bounded.outcome)) << timeout.count();
    EXPECT_GE(bounded.elapsed, timeout);
    EXPECT_LT(took, timeout + 1s);
    EXPECT_TRUE(bounded.abandoned.empty());
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(bounded.elapsed).count();
    EXPECT_EQ(bounded.failure_reason(), "timed out after " + std::to_string(ms) + "ms");
  }
}

TEST(Run, ProgramThatExitsBeforeTheDeadlineKeepsItsOutcome) {
  Bounded bounded = sh("echo done", std::nullopt, 5s);
  EXPECT_TRUE(bounded.succeeded());
  EXPECT_EQ(bounded.stdout, "done\n");
  EXPECT_LT(bounded.elapsed, 2s);
}

TEST(Run, CancelFlagStopsTheProgram) {
  std::atomic<bool> cancel{true};
  const auto started = Clock::now();
  Bounded preset = run("sleep", {"5"}, std::nullopt, kLong, &cancel);
  EXPECT_TRUE(std::holds_alternative<TimedOut>(preset.outcome));
  EXPECT_LT(Clock::now() - started, 1s);

  cancel = false;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(150ms);
    cancel.store(true, std::memory_order_release);
  });
  Bounded later = run("sleep", {"5"}, "unread input", kLong, &cancel);
  EXPECT_TRUE(std::holds_alternative<TimedOut>(later.outcome));
  EXPECT_GE(later.elapsed, 150ms);
  EXPECT_LT(later.elapsed, 1s);

  // A flag that stays clear changes nothing.
  std::atomic<bool> clear{false};
  EXPECT_TRUE(run("true", {}, std::nullopt, kLong, &clear).succeeded());
}

// A background process that keeps an output stream open outlives the grace period: its
// reader is handed back, the outcome becomes TimedOut, and the elapsed time stops at
// the program's own exit.
TEST(Run, AbandonsReadersOfStreamsADescendantKeepsOpen) {
  const auto started = Clock::now();
  Bounded bounded = sh("(sleep 0.6; echo late) 2>/dev/null & echo early; exit 0");
  const auto took = Clock::now() - started;
  ASSERT_TRUE(std::holds_alternative<TimedOut>(bounded.outcome));
  EXPECT_EQ(bounded.stdout, "");
  ASSERT_EQ(bounded.abandoned.size(), 1u);
  EXPECT_LT(bounded.elapsed, 250ms);
  EXPECT_GE(took, 250ms);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(bounded.elapsed).count();
  EXPECT_EQ(bounded.failure_reason(), "timed out after " + std::to_string(ms) + "ms");

  // The abandoned reader still delivers the whole stream once it ends.
  EXPECT_EQ(bounded.abandoned[0].wait(), "early\nlate\n");
}

TEST(Run, OneGracePeriodServesBothReadersInStreamOrder) {
  const auto started = Clock::now();
  Bounded bounded = sh("(sleep 0.6; echo out; echo err >&2) & exit 0");
  const auto took = Clock::now() - started;
  ASSERT_TRUE(std::holds_alternative<TimedOut>(bounded.outcome));
  ASSERT_EQ(bounded.abandoned.size(), 2u);
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 500ms);  // a grace period per reader would take at least 500 ms
  EXPECT_EQ(bounded.abandoned[0].wait(), "out\n");
  EXPECT_EQ(bounded.abandoned[1].wait(), "err\n");
}

// The grace period is the caller's when it gives one: a stream a descendant keeps open
// past a short grace is abandoned, one it keeps open within a long grace arrives whole
// with the program's own outcome.
TEST(Run, ReadersGetTheGracePeriodTheCallerGives) {
  struct Case {
    std::string_view script;
    std::chrono::nanoseconds grace;
    bool abandoned;
  };
  const Case cases[] = {
      {"(sleep 1; echo late) 2>/dev/null & echo early; exit 0", 20ms, true},
      {"(sleep 0.4; echo late) 2>/dev/null & echo early; exit 0", 10s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grace.count());
    Bounded bounded = run("sh", {"-c", c.script}, std::nullopt, kLong, nullptr, c.grace);
    if (c.abandoned) {
      EXPECT_TRUE(std::holds_alternative<TimedOut>(bounded.outcome));
      EXPECT_EQ(bounded.stdout, "");
      // Standard output's reader comes first; on a busy machine the reader of the
      // standard error, which ended with the program, may miss so short a grace too.
      ASSERT_FALSE(bounded.abandoned.empty());
      auto late = bounded.abandoned.front().wait_until(Clock::now() + kLong);
      EXPECT_EQ(late.value, std::optional<std::string>("early\nlate\n"));
    } else {
      EXPECT_TRUE(bounded.succeeded()) << bounded.stderr;
      EXPECT_EQ(bounded.stdout, "early\nlate\n");
      EXPECT_TRUE(bounded.abandoned.empty());
    }
  }
}

TEST(Run, StandardInputIsTheNullDeviceOrAPipeWithExactlyTheBytes) {
  const char* script =
      "if [ -p /dev/stdin ]; then echo pipe; elif [ -c /dev/stdin ]; then echo device; fi; "
      "wc -c";
  struct Case {
    std::optional<std::string_view> input;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "device\n0\n"},
      {"", "pipe\n0\n"},
      {std::string_view("a\0b\n", 4), "pipe\n4\n"},
  };
  for (const auto& c : cases) {
    Bounded bounded = sh(script, c.input);
    EXPECT_TRUE(bounded.succeeded()) << bounded.stderr;
    EXPECT_EQ(bounded.stdout, c.expected);
  }
}

TEST(Run, ProgramThatIgnoresItsInputKeepsItsOutcome) {
  // More than a pipe holds, so the writer meets a closed pipe.
  const std::string input(4 << 20, 'x');
  Bounded bounded = sh("echo ignored; exit 7", input);
  EXPECT_EQ(exit_code(bounded), 7);
  EXPECT_EQ(bounded.stdout, "ignored\n");
  EXPECT_TRUE(bounded.abandoned.empty());
}

// Input is written while both outputs are drained, so a program that fills standard
// error before reading its input cannot stall the run; megabytes come back whole.
TEST(Run, MegabytesFlowThroughAllThreeStreamsAtOnce) {
  std::string input;
  for (int i = 0; input.size() < (3 << 20); ++i) input += std::to_string(i) + '\n';
  Bounded bounded = sh("head -c 2000000 /dev/zero | tr '\\0' e >&2; cat", input);
  EXPECT_TRUE(bounded.succeeded()) << bounded.failure_reason().value_or("");
  EXPECT_EQ(bounded.stdout.size(), input.size());
  EXPECT_TRUE(bounded.stdout == input);
  EXPECT_EQ(bounded.stderr, std::string(2000000, 'e'));
}

// The program must not inherit the runner's own ends of its pipes (it would then hold
// its input open itself, and concurrent runs would hold each other's outputs open).
TEST(Run, ProgramHoldsNoOtherEndOfItsPipes) {
  Bounded bounded =
      sh("cd /proc/$$/fd && for f in *; do printf '%s %s\\n' \"$f\" \"$(readlink \"$f\")\"; done",
         "input");
  ASSERT_TRUE(bounded.succeeded()) << bounded.stderr;
  std::map<std::string, std::string> targets;
  std::istringstream lines(bounded.stdout);
  for (std::string fd, target; lines >> fd >> target;) targets[fd] = target;
  ASSERT_THAT(targets["0"], StartsWith("pipe:"));
  for (const auto& [fd, target] : targets) {
    if (fd == "0" || fd == "1" || fd == "2") continue;
    EXPECT_NE(target, targets["0"]) << fd;
    EXPECT_NE(target, targets["1"]) << fd;
    EXPECT_NE(target, targets["2"]) << fd;
  }
}

// A descriptor this process opened without close-on-exec (a socket of a library, say)
// never reaches a program.
TEST(Run, ProgramInheritsNoDescriptorAboveTheStandardStreams) {
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 3);
  for (bool with_input : {false, true}) {
    Bounded bounded =
        sh("ls /proc/$$/fd", with_input ? std::optional<std::string_view>("x") : std::nullopt);
    ASSERT_TRUE(bounded.succeeded()) << bounded.stderr;
    EXPECT_EQ(bounded.stdout, "0\n1\n2\n");
  }
  ::close(leaky);
}

TEST_F(FakePrograms, RunWithoutOutputLeavesNoPipeToADescendant) {
  const auto streams = folder_ / "streams";
  const auto started = Clock::now();
  // The program leaves a descendant behind that would hold any pipe for a second.
  Bounded bounded = run_without_output(
      "sh",
      {"-c",
       "a=$(readlink /proc/$$/fd/0) b=$(readlink /proc/$$/fd/1) c=$(readlink /proc/$$/fd/2); "
       "printf '%s\\n' \"$a\" \"$b\" \"$c\" > \"$0\"; sleep 1 &",
       streams.string()},
      kLong);
  EXPECT_LT(Clock::now() - started, 900ms);
  ASSERT_TRUE(bounded.succeeded()) << bounded.stderr;
  EXPECT_TRUE(bounded.abandoned.empty());
  std::ifstream in(streams);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "/dev/null\n/dev/null\n/dev/null\n");

  Bounded slow = run_without_output("sleep", {"5"}, 100ms);
  EXPECT_TRUE(std::holds_alternative<TimedOut>(slow.outcome));
  Bounded missing = run_without_output((folder_ / "absent").string(), {}, kLong);
  EXPECT_TRUE(std::holds_alternative<SpawnFailed>(missing.outcome));
}

TEST(Run, ConcurrentRunsDoNotHoldEachOthersPipes) {
  std::vector<Bounded> results(6);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
      threads.emplace_back([&results, i] {
        results[i] = i % 2 == 0 ? run("sleep", {"0.5"}, std::nullopt, kLong)
                                : run("echo", {std::to_string(i)}, "x", kLong);
      });
    }
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_TRUE(results[i].succeeded()) << i << ": " << results[i].failure_reason().value_or("");
    EXPECT_TRUE(results[i].abandoned.empty()) << i;
  }
}

// This process ignores SIGPIPE; its programs must not, or a pipeline such as
// `yes | head` inside them would end with write errors instead of quietly.
TEST(Run, ProgramStartsWithTheDefaultSigpipeAction) {
  Bounded bounded = sh("yes | head -n 1");
  EXPECT_TRUE(bounded.succeeded());
  EXPECT_EQ(bounded.stdout, "y\n");
  EXPECT_EQ(bounded.stderr, "");
}

// When someone else reaps the child (here: SIGCHLD ignored, so the kernel does), the
// wait fails and its text follows standard error directly.
TEST(Run, ReportsAFailedWait) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGCHLD, &ignore, &previous);
  Bounded bounded = sh("printf boom >&2");
  sigaction(SIGCHLD, &previous, nullptr);

  ASSERT_TRUE(std::holds_alternative<WaitFailed>(bounded.outcome));
  EXPECT_EQ(bounded.stderr, "boomwait failed: No child processes");
  EXPECT_EQ(bounded.failure_reason(), "boomwait failed: No child processes");
}

// Thread starts left before the stand-in starter fails as a system without threads does.
std::atomic<int> starts_left{0};

void start_until_none_left(std::function<void()> body) {
  if (starts_left.fetch_sub(1) <= 0) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  std::thread(std::move(body)).detach();
}

// The ids of this process's children that have not been reaped.
std::vector<std::string> unreaped_children() {
  std::vector<std::string> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (std::string id; in >> id;) children.push_back(id);
  }
  return children;
}

// The standard output reader, the standard error reader and the input writer each start
// a thread; whichever of them cannot, the program is killed and reaped and the caller is
// told that it could not be run, as for a program that did not start.
TEST(Run, AThreadThatCannotStartEndsTheRunAsNotStarted) {
  struct Case {
    int starts_before_failure;
    std::optional<std::string_view> input;
  };
  const Case cases[] = {
      {0, std::nullopt},  // the standard output reader
      {1, std::nullopt},  // the standard error reader; the output reader already runs
      {2, "input"},       // the input writer; both readers already run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.starts_before_failure);
    starts_left = c.starts_before_failure;
    replace_thread_starter(start_until_none_left);
    Bounded bounded = run("sleep", {"600"}, c.input, kLong);
    replace_thread_starter(nullptr);
    const auto* failed = std::get_if<SpawnFailed>(&bounded.outcome);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->kind, std::errc::resource_unavailable_try_again);
    EXPECT_EQ(bounded.stderr,
              "failed to spawn sleep: could not start a thread for its streams: " +
                  std::make_error_code(std::errc::resource_unavailable_try_again).message());
    EXPECT_EQ(bounded.failure_reason(), bounded.stderr);
    EXPECT_EQ(bounded.stdout, "");
    EXPECT_TRUE(bounded.abandoned.empty());
    EXPECT_EQ(unreaped_children(), std::vector<std::string>());
  }
  // The runner starts its threads again once the system can.
  EXPECT_TRUE(sh("exit 0").succeeded());
}

TEST(CommandRunner, SystemRunnerPassesItsInputOrTheNullDevice) {
  CommandRunner runner = system_command_runner();
  Bounded bounded = runner("sh", {"-c", "wc -c; echo $1", "sh", "arg"}, std::nullopt, kLong);
  EXPECT_TRUE(bounded.succeeded());
  EXPECT_EQ(bounded.stdout, "0\narg\n");
  Bounded fed = runner("sh", {"-c", "wc -c"}, "-five", kLong);
  EXPECT_TRUE(fed.succeeded());
  EXPECT_EQ(fed.stdout, "5\n");
}

}  // namespace
}  // namespace tarnwick::exec
