#include "platform/start_after_exit.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/unique_fd.hpp"

namespace tarnwick::platform {
namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// The waiting program's side, between fork and exec: only async-signal-safe calls.
[[noreturn]] void wait_then_exec(int predecessor, int null_device, const char* program,
                                 char* const* argv) {
  // Let go of every descriptor of ours at once (the caller may wait for its pipes to
  // close), keeping only the watch on the predecessor, as descriptor 3.
  for (int stream = 0; stream <= 2; ++stream) ::dup2(null_device, stream);
  if (::dup2(predecessor, 3) != 3 || ::fcntl(3, F_SETFD, FD_CLOEXEC) != 0) ::_exit(127);
  ::syscall(SYS_close_range, 4u, ~0u, 0u);
  for (;;) {
    pollfd ended{3, POLLIN, 0};
    const int ready = ::poll(&ended, 1, -1);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) ::_exit(127);
  }
  // A fresh start: default signal handling and nothing blocked.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
  ::execv(program, argv);
  ::_exit(127);
}

}  // namespace

support::Result<void, std::string> start_after_exit(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments) {
  struct stat status {};
  if (::stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      ::access(program.c_str(), X_OK) != 0) {
    return support::unexpected("cannot start " + program.string() + ": not an executable file");
  }
  // Everything the child needs is made before the fork.
  std::vector<std::string> words;
  words.push_back(program.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Standard streams go to the null device: this process's may be pipes that close with
  // it (the diagnostic log's), and writing to those would end the new process.
  support::UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_device.get() < 0) return support::unexpected(errno_text("cannot open /dev/null"));
  // Readable once this whole process has ended.
  support::UniqueFd predecessor(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0u)));
  if (predecessor.get() < 0) return support::unexpected(errno_text("cannot watch this process"));

  const pid_t middle = ::fork();
  if (middle < 0) return support::unexpected(errno_text("cannot start a process"));
  if (middle == 0) {
    // The middle process only makes the waiting one and ends, so the waiting one belongs
    // to no parent that could reap or signal it.
    ::setsid();
    const pid_t waiting = ::fork();
    if (waiting == 0) {
      wait_then_exec(predecessor.get(), null_device.get(), words.front().c_str(), argv.data());
    }
    ::_exit(waiting < 0 ? 1 : 0);
  }
  int middle_status = 0;
  while (::waitpid(middle, &middle_status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(middle_status) || WEXITSTATUS(middle_status) != 0) {
    return support::unexpected(std::string("cannot start a detached process"));
  }
  return {};
}

}  // namespace tarnwick::platform
