// Idle footprint: the built program running with fresh XDG folders and one tmux server in
// a private TMUX_TMPDIR, left alone at the default scan periods for a while (60 s unless
// a number of seconds is given), beside a raw loop of the same tmux list calls at the
// same period in this process. Prints each one's CPU share and resident memory, and the
// CPU ratio. Read it on a quiet machine.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "src/exec/run.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// With one server the core scans tmux every 2 s.
constexpr auto kScanPeriod = 2s;

// CPU seconds of a process and of its reaped children, from /proc/<pid>/stat.
double cpu_seconds_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // Fields 14 to 17 (utime, stime, cutime, cstime), counted after the command name.
  for (int n = 3; n <= 17 && fields >> field; ++n) {
    if (n >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double resident_mib_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

double own_cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    total += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
             usage.ru_stime.tv_usec / 1e6;
  }
  return total;
}

tarnwick::exec::Bounded tmux(const std::string& socket, std::vector<std::string> command) {
  std::vector<std::string> args = {"-f", "/dev/null", "-S", socket};
  args.insert(args.end(), command.begin(), command.end());
  return tarnwick::exec::run("tmux", args, std::nullopt, 5s);
}

}  // namespace

int main(int argc, char** argv) {
  const auto span = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 60);
  const auto root = std::filesystem::temp_directory_path() / fmt::format("tw-idle-{}", ::getpid());
  for (const char* name : {"run", "data", "cache", "config"}) {
    std::filesystem::create_directories(root / name);
  }
  const auto sockets = root / "tmux" / fmt::format("tmux-{}", ::getuid());
  std::filesystem::create_directories(sockets);
  std::filesystem::permissions(sockets, std::filesystem::perms::owner_all);
  for (const auto& [name, folder] : {std::pair{"XDG_RUNTIME_DIR", "run"},
                                     {"XDG_DATA_HOME", "data"},
                                     {"XDG_CACHE_HOME", "cache"},
                                     {"XDG_CONFIG_HOME", "config"}}) {
    ::setenv(name, (root / folder).c_str(), 1);
  }
  ::setenv("TMUX_TMPDIR", (root / "tmux").c_str(), 1);
  const std::string socket = (sockets / "default").string();
  if (!tmux(socket, {"new-session", "-d", "-s", "main", "sleep", "100000"}).succeeded()) {
    fmt::print(stderr, "tmux did not start\n");
    return 1;
  }

  // Tarnwick, left alone.
  const std::string out = (root / "out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* program_argv[] = {const_cast<char*>(TARNWICK_BINARY), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, TARNWICK_BINARY, &actions, nullptr, program_argv, environ) != 0) {
    fmt::print(stderr, "{} did not start\n", TARNWICK_BINARY);
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(out);
    if (std::string(std::istreambuf_iterator<char>(in), {}).find("window launcher") !=
        std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(5s);  // past the start-up work
  const double tarnwick_before = cpu_seconds_of(pid);
  std::this_thread::sleep_for(span);
  const double tarnwick_cpu = cpu_seconds_of(pid) - tarnwick_before;
  const double tarnwick_rss = resident_mib_of(pid);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);

  // The raw loop: the two list calls a tmux scan makes, at the same period.
  const double raw_before = own_cpu_seconds();
  const auto until = Clock::now() + span;
  for (auto next = Clock::now(); next < until; next += kScanPeriod) {
    std::this_thread::sleep_until(next);
    tmux(socket, {"list-clients", "-F", "#{client_tty}|#{client_pid}"});
    tmux(socket, {"list-panes", "-a", "-F", "#{pane_id}|#{pane_tty}|#{pane_pid}"});
  }
  std::this_thread::sleep_until(until);
  const double raw_cpu = own_cpu_seconds() - raw_before;
  const double raw_rss = resident_mib_of(::getpid());

  tmux(socket, {"kill-server"});
  std::filesystem::remove_all(root);
  const double seconds = static_cast<double>(span.count());
  fmt::print("idle footprint over {} s, one tmux server, scans every {} s\n", span.count(),
             kScanPeriod.count());
  fmt::print("tarnwick: CPU {:.3f} s ({:.3f} %), resident {:.1f} MiB\n", tarnwick_cpu,
             100 * tarnwick_cpu / seconds, tarnwick_rss);
  fmt::print("raw tmux loop: CPU {:.3f} s ({:.3f} %), resident {:.1f} MiB\n", raw_cpu,
             100 * raw_cpu / seconds, raw_rss);
  if (raw_cpu > 0) fmt::print("ratio CPU tarnwick / raw: {:.2f}\n", tarnwick_cpu / raw_cpu);
  return 0;
}
