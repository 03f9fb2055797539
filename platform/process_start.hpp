#pragma once
// A process told apart from every other that ever gets its pid: the pid, when it started,
// in clock ticks since boot, as /proc/<pid>/stat gives them, and the pid namespace the pid
// is counted in. A run of Tarnwick names what it leaves on servers other runs share with
// its own (runs in containers among them), so that a later run can tell whether the run
// that left something still runs. Blocking (reads /proc); any thread.

#include <cstdint>
#include <functional>
#include <optional>

namespace tarnwick::platform {

struct ProcessStart {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;
  // The inode of the process's /proc/<pid>/ns/pid; none when it could not be read, or for
  // a name that does not carry it. The start ticks are the kernel's, the same in every pid
  // namespace; the pid is not.
  std::optional<std::uint64_t> pid_namespace = std::nullopt;

  bool operator==(const ProcessStart&) const = default;
};

// This process's, read once. Where /proc cannot be read the start is taken as 0: the pid
// alone still tells this run from every other that runs now.
ProcessStart own_process_start();

// Whether that very process still runs. It counts as ended only where this process can see
// that it does not: in this process's own pid namespace, its pid is not there, is a zombie
// or started at another tick; in another (or an unknown) namespace, this process sees
// every process of the machine and none of them is it. A process that cannot be looked at
// (no /proc, the kernel refuses, a namespace this one cannot see into) counts as running,
// so that nothing of a living run is taken for left over.
bool still_runs(const ProcessStart& process);

// What /proc/<pid>/stat, in this process's pid namespace, says about a pid.
enum class PidLook { Missing, Zombie, OtherStart, SameStart, CannotTell };

// What a look through the whole process table found for a process of another namespace:
// a living process with that pid in its own namespace and that start, none, or the table
// could not all be read.
enum class TableSearch { Found, NotFound, CannotTell };

// What this process can see, from which still_runs decides.
struct ProcessSight {
  std::optional<std::uint64_t> own_namespace;
  PidLook at_pid = PidLook::CannotTell;
  // This process is in the machine's first pid namespace and its /proc hides no process:
  // every process of every namespace is in its table.
  bool sees_every_process = false;
};

// The decision of still_runs; `search_table` is asked only when it decides.
bool judge_still_runs(const ProcessStart& process, const ProcessSight& sight,
                      const std::function<TableSearch()>& search_table);

}  // namespace tarnwick::platform
