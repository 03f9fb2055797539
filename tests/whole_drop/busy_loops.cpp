#include "tests/whole_drop/busy_loops.hpp"

#include "tests/whole_drop/usable_cpus.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::whole_drop {

BusyLoops::BusyLoops() {
  // One per CPU the run may use: a run pinned to two cores of a larger machine, or held to
  // a quota of two, gets two, not one per core of the machine.
  const std::size_t cores = usable_cpu_count();
  for (std::size_t i = 0; i < cores; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child only spins until it is killed: nothing of this process's state is
      // touched after the fork.
      volatile unsigned long spins = 0;
      for (;;) {
        spins = spins + 1;
      }
    }
    if (pid > 0) loops_.push_back(pid);
  }
}

BusyLoops::~BusyLoops() {
  for (pid_t pid : loops_) ::kill(pid, SIGKILL);
  for (pid_t pid : loops_) ::waitpid(pid, nullptr, 0);
}

}  // namespace tarnwick::whole_drop
