#pragma once
// A process that runs as pid 1 of a pid namespace of its own, as a container's first
// process does, until the test ends it; its keeper (the process that made the namespace)
// is reaped with it. Making a pid namespace needs root: `made()` is false without it.
// Header-only, for the tests of several folders; the test's thread.

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/linux_process_info.hpp"
#include "platform/process_start.hpp"

namespace tarnwick::testing {

class ProcessInOwnPidNamespace {
 public:
  ProcessInOwnPidNamespace() {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    keeper_ = ::fork();
    if (keeper_ == 0) {
      ::close(pipe_ends[0]);
      if (::unshare(CLONE_NEWPID) != 0) ::_exit(1);
      const pid_t first = ::fork();
      if (first == 0) {
        ::pause();
        ::_exit(0);
      }
      // Its pid as this namespace counts it, for the test to look it up.
      const ssize_t written = ::write(pipe_ends[1], &first, sizeof first);
      ::_exit(written == sizeof first && ::waitpid(first, nullptr, 0) == first ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    if (keeper_ > 0 && ::read(pipe_ends[0], &outer_pid_, sizeof outer_pid_) != sizeof outer_pid_) {
      outer_pid_ = -1;
    }
    ::close(pipe_ends[0]);
  }
  ~ProcessInOwnPidNamespace() { end(); }
  ProcessInOwnPidNamespace(const ProcessInOwnPidNamespace&) = delete;
  ProcessInOwnPidNamespace& operator=(const ProcessInOwnPidNamespace&) = delete;

  bool made() const { return outer_pid_ > 0; }

  // The process as it knows itself: pid 1, its start, its namespace.
  platform::ProcessStart as_seen_inside() const {
    std::ifstream in("/proc/" + std::to_string(outer_pid_) + "/stat");
    const auto stat =
        platform::parse_proc_stat(std::string{std::istreambuf_iterator<char>(in), {}});
    struct stat link {};
    const std::string path = "/proc/" + std::to_string(outer_pid_) + "/ns/pid";
    std::optional<std::uint64_t> pid_namespace;
    if (::stat(path.c_str(), &link) == 0) pid_namespace = link.st_ino;
    return platform::ProcessStart{1, stat ? stat->start_ticks : 0, pid_namespace};
  }

  // Ends the process, which ends its namespace, and reaps its keeper.
  void end() {
    if (outer_pid_ > 0) ::kill(outer_pid_, SIGKILL);
    outer_pid_ = -1;
    if (keeper_ > 0) ::waitpid(keeper_, nullptr, 0);
    keeper_ = -1;
  }

 private:
  pid_t keeper_ = -1;
  pid_t outer_pid_ = -1;
};

}  // namespace tarnwick::testing
