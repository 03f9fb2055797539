// The Linux reader: lines of /proc/<pid>/stat as it reads them, and the whole table.
#include "platform/linux_process_info.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace tarnwick::platform {
namespace {

// The fields after the name of a real line, with utime 7, stime 3 and starttime 4242.
constexpr const char* kRest =
    " S 100 200 200 34816 200 4194304 500 0 0 0 7 3 0 0 20 0 1 0 4242 8000000 400 "
    "18446744073709551615";

struct StatCase {
  std::string line;
  std::optional<ProcStat> want;
};

TEST(ParseProcStat, ReadsTheNameWholeAndTheNumbersAfterIt) {
  const StatCase cases[] = {
      {std::string("123 (bash)") + kRest, ProcStat{"bash", 100, 10, 4242}},
      // A name may hold blanks and parentheses; it ends at the last ")".
      {std::string("123 (a) b (c))") + kRest, ProcStat{"a) b (c)", 100, 10, 4242}},
      {std::string("123 ()") + kRest, ProcStat{"", 100, 10, 4242}},
      {"123 (bash) S 100 200", std::nullopt},
      {std::string("123 bash") + kRest, std::nullopt},
      {std::string("123 (x) S -1 200 200 34816 200 4194304 500 0 0 0 7 3 0 0 20 0 1 0 4242"),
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
  const auto all = reader.processes();
  EXPECT_TRUE(
      std::any_of(all.begin(), all.end(), [](const ProcessRecord& p) { return p.pid == 1; }));
}

}  // namespace
}  // namespace tarnwick::platform
