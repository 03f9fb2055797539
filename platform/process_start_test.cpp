// Whether a run that named something with its process still runs, over real processes.
#include "platform/process_start.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/linux_process_info.hpp"
#include "tests/pid_namespace/process_in_own_pid_namespace.hpp"

namespace tarnwick::platform {
namespace {

// The process's start as /proc says it, read the way ps reads it; in this process's pid
// namespace.
ProcessStart start_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(in), {}};
  const auto stat = parse_proc_stat(line);
  EXPECT_TRUE(stat.has_value()) << line;
  return ProcessStart{static_cast<std::uint32_t>(pid), stat ? stat->start_ticks : 0,
                      own_process_start().pid_namespace};
}

// The state letter of a process, waiting until it is `wanted`.
bool becomes(pid_t pid, char wanted) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const auto stat = parse_proc_stat(std::string{std::istreambuf_iterator<char>(in), {}});
    if (stat && stat->state == wanted) return true;
    ::usleep(10'000);
  }
  return false;
}

TEST(ProcessStart, ARunStillRunsOnlyWhileThatVeryProcessLives) {
  EXPECT_EQ(own_process_start(), start_of(::getpid()));
  EXPECT_TRUE(own_process_start().pid_namespace.has_value());
  EXPECT_TRUE(still_runs(own_process_start()));

  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  const ProcessStart alive = start_of(child);
  struct Case {
    const char* why;
    ProcessStart process;
    bool runs;
  };
  const Case while_alive[] = {
      {"a process that runs", alive, true},
      // The pid taken by a later process than the one that left something.
      {"the same pid, started at another tick",
       {alive.pid, alive.start_ticks + 1, alive.pid_namespace},
       false},
      {"no pid at all", {0, alive.start_ticks, alive.pid_namespace}, false},
      // Named before runs named their namespace: this one sees it run.
      {"a name without the namespace", {alive.pid, alive.start_ticks, std::nullopt}, true},
  };
  for (const Case& c : while_alive) EXPECT_EQ(still_runs(c.process), c.runs) << c.why;

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  // Killed and not yet reaped, it is a zombie: it holds nothing any more.
  ASSERT_TRUE(becomes(child, 'Z'));
  EXPECT_FALSE(still_runs(alive)) << "a zombie";
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(still_runs(alive)) << "an ended and reaped process";
}

// What a run of one namespace can tell of a run that named itself: from its own
// namespace's /proc, or, for a run of another namespace, only where it sees every process
// of the machine.
TEST(ProcessStart, ARunOfAnotherNamespaceEndsOnlyWhereItCanBeSeenToHaveEnded) {
  constexpr std::uint64_t kHere = 4026531836;
  constexpr std::uint64_t kContainer = 4026532500;
  constexpr ProcessStart kOurs{4711, 900, kHere};
  constexpr ProcessStart kTheirs{1, 900, kContainer};
  const ProcessStart unnamed{4711, 900, std::nullopt};
  struct Case {
    const char* why;
    ProcessStart run;
    ProcessSight sight;
    std::optional<TableSearch> table;  // none: the table must not be read
    bool runs;
  };
  const Case cases[] = {
      {"ours, gone", kOurs, {kHere, PidLook::Missing, true}, std::nullopt, false},
      {"ours, a zombie", kOurs, {kHere, PidLook::Zombie, false}, std::nullopt, false},
      {"ours, its pid taken by a later process",
       kOurs,
       {kHere, PidLook::OtherStart, false},
       std::nullopt,
       false},
      {"ours, running", kOurs, {kHere, PidLook::SameStart, true}, std::nullopt, true},
      {"ours, /proc refused", kOurs, {kHere, PidLook::CannotTell, true}, std::nullopt, true},
      // pid 1 of a container sharing the server: here pid 1 is another process.
      {"a container's first process, seen only from inside",
       kTheirs,
       {kHere, PidLook::OtherStart, false},
       std::nullopt,
       true},
      {"a container's, from a process that sees every process: running",
       kTheirs,
       {kHere, PidLook::OtherStart, true},
       TableSearch::Found,
       true},
      {"a container's, from a process that sees every process: ended",
       kTheirs,
       {kHere, PidLook::OtherStart, true},
       TableSearch::NotFound,
       false},
      {"a container's, the table not all readable",
       kTheirs,
       {kHere, PidLook::Missing, true},
       TableSearch::CannotTell,
       true},
      // Inside the container: the run on the machine is in a namespace it cannot see.
      {"the machine's, from inside a container",
       kOurs,
       {kContainer, PidLook::Missing, false},
       std::nullopt,
       true},
      {"this run's namespace unknown",
       kOurs,
       {std::nullopt, PidLook::Missing, false},
       std::nullopt,
       true},
      {"a name without the namespace, unseen",
       unnamed,
       {kHere, PidLook::Missing, false},
       std::nullopt,
       true},
      {"a name without the namespace, seen ended everywhere",
       unnamed,
       {kHere, PidLook::Missing, true},
       TableSearch::NotFound,
       false},
      {"a name without the namespace, running elsewhere",
       unnamed,
       {kHere, PidLook::OtherStart, true},
       TableSearch::Found,
       true},
      {"no pid at all", {0, 900, kHere}, {kHere, PidLook::CannotTell, true}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    bool searched = false;
    const bool runs = judge_still_runs(c.run, c.sight, [&] {
      searched = true;
      return c.table.value_or(TableSearch::CannotTell);
    });
    EXPECT_EQ(runs, c.runs) << c.why;
    EXPECT_EQ(searched, c.table.has_value()) << c.why;
  }
}

// pid 1 of a namespace of its own, from this one: over the real process table.
TEST(ProcessStart, AContainersFirstProcessRunsUntilItEnds) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a pid namespace needs root";
  testing::ProcessInOwnPidNamespace container;
  ASSERT_TRUE(container.made());
  const ProcessStart first = container.as_seen_inside();
  ASSERT_TRUE(first.pid_namespace.has_value());
  ASSERT_NE(first.pid_namespace, own_process_start().pid_namespace);
  EXPECT_TRUE(still_runs(first));
  EXPECT_TRUE(still_runs({first.pid, first.start_ticks, std::nullopt})) << "without its namespace";
  container.end();
  // Only a process of the machine's first namespace sees every namespace end.
  if (own_process_start().pid_namespace == 4026531836u) {
    EXPECT_FALSE(still_runs(first));
  } else {
    EXPECT_TRUE(still_runs(first));
  }
}

}  // namespace
}  // namespace tarnwick::platform
