#include "tests/whole_drop/busy_loops.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::whole_drop {

BusyLoops::BusyLoops() {
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  for (long i = 0; i < cores; ++i) {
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
