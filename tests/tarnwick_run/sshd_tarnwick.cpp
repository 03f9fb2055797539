// The application as the built program runs it, with its SSH runners reading the private
// test sshd's configuration (the tw-* aliases) instead of the user's, for the browser
// test that adds and checks remote hosts on the settings page. The program's run ends the
// process without unwinding, so the application runs in a child: this process keeps the
// sshd, hands SIGTERM and SIGINT on to the child, and stops the sshd once the child
// ended, exiting with its status. It names the host's account on standard error
// ("tarnwick-sshd: host account NAME"). Needs root, as the sshd does: without it, it prints
// why on standard error and exits 77.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "src/app_context/asset_table.hpp"
#include "src/shell/run.hpp"
#include "src/shell/setup_sequence.hpp"
#include "tests/ssh/test_sshd.hpp"

namespace {

constexpr const char* kSuite = "settings";

volatile sig_atomic_t child_pid = 0;

void hand_on(int signal) {
  if (child_pid > 0) ::kill(child_pid, signal);
}

}  // namespace

int main() {
  namespace ssh = tarnwick::transports::ssh;
  ssh::testing::TestSshd sshd(kSuite);
  if (!sshd.up()) {
    std::fprintf(stderr, "tarnwick-sshd: no test sshd: %s%s\n", sshd.skip_reason().c_str(),
                 sshd.failure().c_str());
    return sshd.skip_reason().empty() ? 1 : 77;
  }
  std::fprintf(stderr, "tarnwick-sshd: host account %s\n", sshd.account().c_str());
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("tarnwick-sshd: fork");
    return 1;
  }
  if (child == 0) {
    tarnwick::shell::run(tarnwick::app_context::embedded_asset_table(), [&sshd] {
      auto environment = tarnwick::shell::SetupEnvironment::for_application();
      environment.ssh = sshd.runner();
      environment.ssh_input = sshd.input_runner();
      return environment;
    });
  }
  child_pid = child;
  struct sigaction action {};
  action.sa_handler = hand_on;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
