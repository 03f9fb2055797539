// The Linux reader: lines of /proc/<pid>/stat as it reads them, and the whole table.
#include "platform/linux_process_info.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace tarnwick::platform {
namespace {

// The fields after the name of a real line: a sleeping process in group and session 200 on
// /dev/pts/0 (34816), in front of it, with utime 7, stime 3, nice 0, one thread and
// starttime 4242.
constexpr const char* kRest =
    " S 100 200 200 34816 200 4194304 500 0 0 0 7 3 0 0 20 0 1 0 4242 8000000 400 "
    "18446744073709551615";

ProcStat stat_of_rest(std::string name) {
  ProcStat stat;
  stat.name = std::move(name);
  stat.state = 'S';
  stat.parent = 100;
  stat.group = 200;
  stat.session = 200;
  stat.terminal = 34816;
  stat.foreground_group = 200;
  stat.nice = 0;
  stat.threads = 1;
  stat.cpu_ticks = 10;
  stat.start_ticks = 4242;
  return stat;
}

struct StatCase {
  std::string line;
  std::optional<ProcStat> want;
};

TEST(ParseProcStat, ReadsTheNameWholeAndTheNumbersAfterIt) {
  ProcStat without_terminal = stat_of_rest("sshd");
  without_terminal.state = 'T';
  without_terminal.terminal = 0;
  without_terminal.foreground_group = -1;
  without_terminal.nice = -5;
  without_terminal.threads = 3;
  const StatCase cases[] = {
      {std::string("123 (bash)") + kRest, stat_of_rest("bash")},
      // A name may hold blanks and parentheses; it ends at the last ")".
      {std::string("123 (a) b (c))") + kRest, stat_of_rest("a) b (c)")},
      {std::string("123 ()") + kRest, stat_of_rest("")},
      // No terminal: device 0 and foreground group -1; a negative nice; three threads.
      {"123 (sshd) T 100 200 200 0 -1 4194304 500 0 0 0 7 3 0 0 20 -5 3 0 4242", without_terminal},
      {"123 (bash) S 100 200", std::nullopt},
      {std::string("123 bash") + kRest, std::nullopt},
      {std::string("123 (x) S -1 200 200 34816 200 4194304 500 0 0 0 7 3 0 0 20 0 1 0 4242"),
       std::nullopt},
      // The state is one letter.
      {std::string("123 (x) SS 100 200 200 34816 200 4194304 500 0 0 0 7 3 0 0 20 0 1 0 4242"),
       std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_proc_stat(c.line), c.want) << c.line;
}

// One snapshot of the whole table: this process is in it, with its parent, and a
// process that has ended since the last refresh is forgotten.
TEST(LinuxProcessInfo, RefreshAllReadsEveryRunningProcess) {
  LinuxProcessInfo reader;
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  const std::uint32_t one[] = {static_cast<std::uint32_t>(child)};
  reader.refresh(one);
  ASSERT_TRUE(reader.process(one[0]));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  reader.refresh_all();
  EXPECT_FALSE(reader.process(one[0]));
  auto self = reader.process(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(self);
  EXPECT_EQ(self->parent, static_cast<std::uint32_t>(::getppid()));
  EXPECT_EQ(self->user, static_cast<std::uint32_t>(::getuid()));
  EXPECT_TRUE(runs_as_this_user(*self));
  const auto all = reader.processes();
  EXPECT_TRUE(
      std::any_of(all.begin(), all.end(), [](const ProcessRecord& p) { return p.pid == 1; }));
}

}  // namespace
}  // namespace tarnwick::platform
