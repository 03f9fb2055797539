#pragma once
// The running screen-capture tool: its process, which leads a process group of its own
// (the selection tool and the grabber it starts are in that group). Owned by one holder
// at a time: the supervisor while polling, the single-flight slot's child mutex between
// polls. Not thread-safe by itself.

#include <sys/types.h>

#include <optional>
#include <variant>

#include "support/unique_fd.hpp"

namespace tarnwick::capture {

class CaptureChild {
 public:
  CaptureChild(pid_t pid, support::UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  CaptureChild(CaptureChild&&) noexcept = default;
  CaptureChild& operator=(CaptureChild&&) noexcept = default;

  pid_t pid() const { return pid_; }

  // Running, ended with its wait status, or the query failed with an errno value.
  struct Running {};
  struct Ended {
    int status = 0;
  };
  struct QueryFailed {
    int error = 0;
  };
  using State = std::variant<Running, Ended, QueryFailed>;
  // Asks without blocking whether the program has ended, reaping it when it has.
  State try_wait();

  // Sends SIGKILL to the whole group; an error is ignored. Safe until the program is
  // reaped: its group id cannot be reused while the leader has not been waited for.
  void kill_group();
  // Waits until the program is reaped; an error is ignored.
  void reap();
  // Kills the group, then reaps the program.
  void kill_and_reap() {
    kill_group();
    reap();
  }

 private:
  pid_t pid_;
  support::UniqueFd pidfd_;
  bool reaped_ = false;
};

}  // namespace tarnwick::capture
