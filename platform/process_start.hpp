#pragma once
// A process told apart from every other that ever gets its pid: the pid and when it
// started, in clock ticks since boot, as /proc/<pid>/stat gives them. A run of Tarnwick
// names what it leaves on servers other runs share with its own, so that a later run can
// tell whether the run that left something still runs. Blocking (reads /proc); any thread.

#include <cstdint>

namespace tarnwick::platform {

struct ProcessStart {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;

  bool operator==(const ProcessStart&) const = default;
};

// This process's, read once. Where /proc cannot be read the start is taken as 0: the pid
// alone still tells this run from every other that runs now.
ProcessStart own_process_start();

// Whether that very process still runs: its pid is there, not a zombie, and started at
// that tick. A process that cannot be looked at (no /proc, or the kernel refuses)
// counts as running, so that nothing of a living run is taken for left over.
bool still_runs(const ProcessStart& process);

}  // namespace tarnwick::platform
