// The /proc reader under the CPU and start-time probes, against child processes of this
// test: one that spins, one that sleeps, and one that has exited.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/linux_process_info.hpp"
#include "src/agents/cpu_probe.hpp"
#include "src/agents/self_report_time.hpp"
#include "src/agents/start_time_probe.hpp"
#include "src/exec/run.hpp"
#include "support/text.hpp"

namespace tarnwick::agents {
namespace {

using namespace std::chrono_literals;

// A forked child that spins or sleeps until the test ends.
class Child {
 public:
  explicit Child(bool spin) : pid_(::fork()) {
    if (pid_ == 0) {
      for (;;) {
        if (!spin) ::pause();
      }
    }
  }
  ~Child() { end(); }
  // Kills and reaps the child, so that its pid is gone.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_;
};

TEST(ProcReaders, ASpinningChildUsesMoreThanASleepingOne) {
  Child spinning(true);
  Child sleeping(false);
  platform::LinuxProcessInfo reader;
  const std::uint32_t pids[] = {spinning.pid(), sleeping.pid()};
  reader.refresh(pids);
  std::this_thread::sleep_for(300ms);
  reader.refresh(pids);
  auto spun = reader.process(spinning.pid());
  auto slept = reader.process(sleeping.pid());
  ASSERT_TRUE(spun && slept);
  EXPECT_GT(spun->cpu_usage, slept->cpu_usage);
  EXPECT_GT(spun->accumulated_cpu_time, 0u);
  EXPECT_EQ(spun->parent, static_cast<std::uint32_t>(::getpid()));
  EXPECT_GE(reader.cpu_count(), 1u);
}

TEST(ProcReaders, AChildThatExitsInTheWindowIsGone) {
  Child child(false);
  CpuProbe probe(std::make_unique<platform::LinuxProcessInfo>());
  const std::uint32_t pid[] = {child.pid()};
  const auto start = std::chrono::steady_clock::now();
  probe.begin(pid, start);
  child.end();
  EXPECT_EQ(probe.finish(start + 300ms),
            CpuSample{CpuSample::Unavailable{CpuUnavailable::ProcessGone}});
}

TEST(ProcReaders, StartTimesAgreeWithPs) {
  Child child(false);
  StartTimeProbe probe(std::make_unique<platform::LinuxProcessInfo>());
  const std::uint32_t pids[] = {child.pid(), static_cast<std::uint32_t>(::getpid())};
  ProcessStartTimes starts = probe.collect(pids);
  for (std::uint32_t pid : pids) {
    // Generous: ps must finish on a machine whose every core is busy.
    exec::Bounded ps =
        exec::run("/usr/bin/env", {"TZ=UTC", "/bin/ps", "-o", "lstart=", "-p", std::to_string(pid)},
                  std::nullopt, 20s);
    ASSERT_TRUE(ps.succeeded()) << ps.stderr;
    auto printed = self_report::parse_wall_clock_epoch_ms(support::trim_white_space(ps.stdout));
    ASSERT_TRUE(printed.has_value()) << ps.stdout;
    ASSERT_TRUE(starts.contains(pid));
    EXPECT_EQ(starts.at(pid), *printed) << pid;
  }

  // Our own process, as the reader sees it.
  platform::LinuxProcessInfo reader;
  const std::uint32_t self[] = {static_cast<std::uint32_t>(::getpid())};
  reader.refresh(self);
  auto me = reader.process(self[0]);
  ASSERT_TRUE(me.has_value());
  EXPECT_EQ(me->parent, static_cast<std::uint32_t>(::getppid()));
  EXPECT_EQ(me->cwd, std::filesystem::current_path().string());
  EXPECT_EQ(me->executable, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(me->name, std::filesystem::path(*me->executable).filename().string().substr(0, 15));
}

}  // namespace
}  // namespace tarnwick::agents
