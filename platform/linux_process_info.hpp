#pragma once
// The process-information reader over Linux's /proc. CPU time is read in nanoseconds
// from the scheduler's per-thread figures, because the tick counts of /proc/<pid>/stat
// move in 10 ms steps and show a mostly idle process as not running at all over a few
// hundred milliseconds. Belongs to one user at a time, like every reader.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_info.hpp"

namespace tarnwick::platform {

// The fields of one /proc/<pid>/stat line that the readers use.
struct ProcStat {
  std::string name;  // the short command name, as the kernel keeps it (at most 15 bytes)
  char state = '?';  // "R", "S", "D", "T", "Z", "I", …
  std::uint32_t parent = 0;
  std::int64_t group = 0;    // the process group
  std::int64_t session = 0;  // the session leader's pid
  // The controlling terminal's device number in the kernel's encoding; 0 for none.
  std::int64_t terminal = 0;
  // The process group in front of that terminal; -1 without a terminal.
  std::int64_t foreground_group = -1;
  std::int64_t nice = 0;
  std::int64_t threads = 1;
  std::uint64_t cpu_ticks = 0;    // user and system time
  std::uint64_t start_ticks = 0;  // since boot

  bool operator==(const ProcStat&) const = default;
};

// None when the line does not read. The name stands between the first "(" and the last
// ")", so a name holding blanks or parentheses reads whole.
std::optional<ProcStat> parse_proc_stat(std::string_view line);

class LinuxProcessInfo final : public ProcessInfo {
 public:
  // Reads the boot time and counts the online CPUs.
  LinuxProcessInfo();

  void refresh(std::span<const std::uint32_t> pids) override;
  void refresh_all() override;
  std::optional<ProcessRecord> process(std::uint32_t pid) const override;
  std::vector<ProcessRecord> processes() const override;
  std::size_t cpu_count() const override { return cpu_count_; }

 private:
  struct Known {
    ProcessRecord record;
    std::uint64_t start_ticks = 0;  // tells a reused pid from the process read before
    std::uint64_t cpu_nanoseconds = 0;
    std::chrono::steady_clock::time_point read_at;
  };

  std::map<std::uint32_t, Known> known_;
  std::int64_t boot_time_ = 0;  // seconds since the Unix epoch
  std::uint64_t ticks_per_second_ = 100;
  std::size_t cpu_count_ = 1;
};

}  // namespace tarnwick::platform
