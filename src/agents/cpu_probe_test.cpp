// CPU windows over a fake process table.
#include "src/agents/cpu_probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/fake_process_info.hpp"

namespace tarnwick::agents {
namespace {

using namespace std::chrono_literals;
using platform::ProcessRecord;

// `usage` is in percent of one CPU, `run_time` in seconds and `cpu_ms` in milliseconds. The run
// times 4 and 5 used below lie on either side of the age from which a flat process is no longer
// believed.
ProcessRecord process(std::uint32_t pid, double usage, std::uint64_t run_time,
                      std::uint64_t cpu_ms) {
  ProcessRecord record;
  record.pid = pid;
  record.cpu_usage = usage;
  record.run_time = run_time;
  record.accumulated_cpu_time = cpu_ms;
  return record;
}

CpuSample measured(double percent) { return {CpuSample::Measured{percent}}; }
CpuSample unavailable(CpuUnavailable reason) { return {CpuSample::Unavailable{reason}}; }

// One window from start to finish. The usage that counts is the one in `at_end`; from `at_start`
// only the CPU time matters, as the baseline.
struct WindowCase {
  const char* name;
  std::size_t cpus;
  std::vector<ProcessRecord> at_start;
  std::vector<std::uint32_t> pids;
  std::chrono::milliseconds length;
  std::vector<ProcessRecord> at_end;  // the table when the window closes
  CpuSample want;
};

TEST(CpuProbe, DecidesInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the first row (30 + 10) / 4 CPUs gives 10. In "old and flat" the run time is 5, usage 0 and
  // the total 40 against a baseline of 40, so the zero is refused; a run time of 4 or a total of
  // 41 lets it pass. A pid listed twice adds its usage twice, 3 + 3 = 6.
  const WindowCase cases[] = {
      {"four CPUs, two processes at 30 % and 10 % of one",
       4,
       {process(1, 0, 9, 100), process(2, 0, 9, 50)},
       {1, 2},
       300ms,
       {process(1, 30, 9, 190), process(2, 10, 9, 80)},
       measured(10)},
      {"too short",
       1,
       {process(1, 0, 9, 0)},
       {1},
       150ms,
       {process(1, 50, 9, 75)},
       unavailable(CpuUnavailable::WindowTooShort)},
      // No ids comes first, however long the window.
      {"no processes", 1, {}, {}, 10s, {}, unavailable(CpuUnavailable::NoProcesses)},
      {"no processes, short", 1, {}, {}, 10ms, {}, unavailable(CpuUnavailable::NoProcesses)},
      {"a process exits in the window",
       1,
       {process(1, 0, 9, 0), process(2, 0, 9, 0)},
       {1, 2},
       300ms,
       {process(1, 5, 9, 15)},
       unavailable(CpuUnavailable::ProcessGone)},
      {"a process gone before the window",
       1,
       {},
       {7},
       300ms,
       {},
       unavailable(CpuUnavailable::ProcessGone)},
      // Old processes at zero without any growth are not believed to be quiet...
      {"old and flat",
       1,
       {process(1, 0, 5, 40)},
       {1},
       300ms,
       {process(1, 0, 5, 40)},
       unavailable(CpuUnavailable::Implausible)},
      // ...young ones are, and so are old ones whose time grew.
      {"young and flat",
       1,
       {process(1, 0, 4, 40)},
       {1},
       300ms,
       {process(1, 0, 4, 40)},
       measured(0)},
      {"old, flat usage, grown time",
       1,
       {process(1, 0, 60, 40)},
       {1},
       300ms,
       {process(1, 0, 60, 41)},
       measured(0)},
      {"usage that is no number",
       2,
       {process(1, 0, 1, 0)},
       {1},
       300ms,
       {process(1, nan, 1, 0)},
       unavailable(CpuUnavailable::Implausible)},
      {"negative usage",
       1,
       {process(1, 0, 1, 0)},
       {1},
       300ms,
       {process(1, -1, 1, 0)},
       unavailable(CpuUnavailable::Implausible)},
      {"negative zero passes as zero",
       1,
       {process(1, 0, 1, 0)},
       {1},
       300ms,
       {process(1, -0.0, 1, 0)},
       measured(0)},
      // A pid listed twice counts twice.
      {"listed twice",
       1,
       {process(1, 0, 9, 10)},
       {1, 1},
       300ms,
       {process(1, 3, 9, 11)},
       measured(6)},
      {"no CPUs reported counts as one",
       0,
       {process(1, 0, 9, 0)},
       {1},
       300ms,
       {process(1, 4, 9, 12)},
       measured(4)},
  };
  const support::MonotonicInstant start{1h};
  for (const auto& c : cases) {
    // A fresh table for each row, so no record of an earlier row can be found by a later one.
    auto table = std::make_shared<platform::FakeProcessTable>(c.cpus);
    for (const auto& record : c.at_start) table->set(record);
    // The reader shares the table with the test, which is how changes made after begin reach the
    // refresh in finish. The CPU count is read here, once.
    CpuProbe probe(std::make_unique<platform::FakeProcessInfo>(table));
    probe.begin(c.pids, start);
    // Clears the starting records first, so that a pid missing from `at_end` is really gone when
    // the window closes. Without this the row about an exiting process would still find pid 2.
    for (const auto& record : c.at_start) table->remove(record.pid);
    for (const auto& record : c.at_end) table->set(record);
    EXPECT_EQ(probe.finish(start + c.length), c.want) << c.name;
  }
}

TEST(CpuProbe, FinishClosesTheWindowAndBeginReplacesAnOpenOne) {
  auto table = std::make_shared<platform::FakeProcessTable>();
  table->set(process(1, 20, 9, 10));
  table->set(process(2, 40, 9, 10));
  CpuProbe probe(std::make_unique<platform::FakeProcessInfo>(table));
  const support::MonotonicInstant start{1h};
  // No window has been opened yet, and finish must answer with a reason instead of reading an
  // empty optional.
  EXPECT_EQ(probe.finish(start), unavailable(CpuUnavailable::WindowTooShort));

  probe.begin(std::vector<std::uint32_t>{1}, start);
  probe.begin(std::vector<std::uint32_t>{2}, start + 100ms);
  // Only the second window is measured: pid 2 at 40 over 300 ms. Keeping the first would give 20,
  // and merging the two would give 60.
  EXPECT_EQ(probe.finish(start + 400ms), measured(40));
  // The finish above used the window up, so this one finds none, although 400 ms have passed
  // since.
  EXPECT_EQ(probe.finish(start + 800ms), unavailable(CpuUnavailable::WindowTooShort));
  // An instant before the start is a window of no length.
  probe.begin(std::vector<std::uint32_t>{1}, start);
  EXPECT_EQ(probe.finish(start - 1s), unavailable(CpuUnavailable::WindowTooShort));
}

}  // namespace
}  // namespace tarnwick::agents
