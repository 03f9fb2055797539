/*
 * Polls, kills and reaps one child process; once reaped_ is set, later calls neither signal nor
 * wait for an id the system may have given to another process.
 */
#include "src/capture/capture_child.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace tarnwick::capture {

CaptureChild::State CaptureChild::try_wait() {
  if (reaped_) return QueryFailed{ECHILD};
  int status = 0;
  pid_t answer;
  do {
    answer = waitpid(pid_, &status, WNOHANG);
  } while (answer < 0 && errno == EINTR);
  if (answer == pid_) {
    reaped_ = true;
    return Ended{status};
  }
  if (answer < 0) return QueryFailed{errno};
  return Running{};
}

void CaptureChild::kill_group() {
  if (reaped_) return;
  // The negative id addresses the whole process group, so programs the tool started are killed
  // with it.
  kill(-pid_, SIGKILL);
}

void CaptureChild::reap() {
  if (reaped_) return;
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace tarnwick::capture
