// A stand-in for a terminal application's process (iTerm2, Terminal.app, Ghostty): a
// test copies it (not links: /proc/<pid>/exe resolves links) to a path such as
// <tmp>/iTerm.app/Contents/MacOS/iTerm2, so that a search of the process table finds a
// real instance with a real start time. It writes its pid to NAME.pid, starts its
// arguments, if any, as its own child (a tmux server started with -D, so that the
// panes' processes lead up to it), and sleeps until it is signalled; it then ends the
// child too.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  sigprocmask(SIG_BLOCK, &stops, nullptr);

  pid_t child = -1;
  if (argc > 1) {
    child = ::fork();
    if (child == 0) {
      sigprocmask(SIG_UNBLOCK, &stops, nullptr);
      ::execvp(argv[1], argv + 1);
      ::_exit(127);
    }
  }
  const std::string self = argv[0];
  {
    std::string partial = self + ".pid.partial";
    std::ofstream(partial) << ::getpid();
    std::rename(partial.c_str(), (self + ".pid").c_str());
  }
  int signal = 0;
  sigwait(&stops, &signal);
  if (child > 0) {
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }
  return 0;
}
