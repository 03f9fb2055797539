#pragma once
// Test helper: one busy loop per CPU this process may use (its affinity and its cgroup's
// quota), each a process of its own, for as long as the object lives: the busy machine
// that a Drop on the real clock must hold on. Owned by one thread.

#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace tarnwick::whole_drop {

class BusyLoops {
 public:
  BusyLoops();
  ~BusyLoops();
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

  std::size_t count() const { return loops_.size(); }
  const std::vector<pid_t>& pids() const { return loops_; }

 private:
  std::vector<pid_t> loops_;
};

}  // namespace tarnwick::whole_drop
