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

namespace tarnwick::platform {
namespace {

// The process's start as /proc says it, read the way ps reads it.
ProcessStart start_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(in), {}};
  const auto stat = parse_proc_stat(line);
  EXPECT_TRUE(stat.has_value()) << line;
  return ProcessStart{static_cast<std::uint32_t>(pid), stat ? stat->start_ticks : 0};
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
      {"the same pid, started at another tick", {alive.pid, alive.start_ticks + 1}, false},
      {"no pid at all", {0, alive.start_ticks}, false},
  };
  for (const Case& c : while_alive) EXPECT_EQ(still_runs(c.process), c.runs) << c.why;

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  // Killed and not yet reaped, it is a zombie: it holds nothing any more.
  ASSERT_TRUE(becomes(child, 'Z'));
  EXPECT_FALSE(still_runs(alive)) << "a zombie";
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(still_runs(alive)) << "an ended and reaped process";
}

}  // namespace
}  // namespace tarnwick::platform
