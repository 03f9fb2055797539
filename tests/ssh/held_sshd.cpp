// A test sshd held until the process is killed, for the check that a run of the SSH tests
// ended by CTest's time-out leaves nothing behind (killed_run_test.sh). It starts the sshd
// of the suite "held" and a tmux server of its account, writes what the check looks for
// into the file its argument names ("folder", "account" (the one the tmux server runs as)
// and "home", one "name value" line each), prints "held: ready" and waits to be killed.
// With --once it starts the sshd and ends it again, as the next run of the SSH tests does.
// Needs root: without it, it says why and exits 77.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/ssh/test_sshd.hpp"

namespace {

// The last line `command` printed on the host through the alias tw-stage, whose logins
// print no banner.
std::string on_stage(const tarnwick::transports::ssh::testing::TestSshd& sshd,
                     const std::vector<std::string>& command) {
  std::string text = sshd.on_host("tw-stage", command).stdout;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: held_sshd DETAILS_FILE | --once\n");
    return 2;
  }
  tarnwick::transports::ssh::testing::TestSshd sshd("held");
  if (!sshd.skip_reason().empty()) {
    std::printf("skipped: %s\n", sshd.skip_reason().c_str());
    return 77;
  }
  if (!sshd.up()) {
    std::fprintf(stderr, "held_sshd: %s\n", sshd.failure().c_str());
    return 1;
  }
  if (std::string_view(argv[1]) == "--once") return 0;
  auto server =
      sshd.on_host("tw-stage", {"tmux", "new-session", "-d", "-s", "held", "'sleep 600'"});
  if (!server.succeeded()) {
    std::fprintf(stderr, "held_sshd: no tmux server on the host: %s\n", server.stderr.c_str());
    return 1;
  }
  const char* home = std::getenv("HOME");
  std::ofstream(argv[1]) << "folder " << sshd.dir() << "\naccount " << on_stage(sshd, {"id", "-un"})
                         << "\nhome " << (home ? home : "") << "\n";
  std::printf("held: ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
