// The process listing read from /proc, held against what /bin/ps prints for the same
// processes: a tmux pane whose terminal carries a foreground program, a stopped job, a
// lowered priority, a thread pool, a name cut at the kernel's limit and arguments with
// blanks and a tab; the foreground read from a pane's own process, held against ps over
// an interactive shell's pipeline, a job whose group leader has exited and a stopped job,
// and over a front group that nothing below the terminal's first process belongs to; and
// the pure pieces that shape each column. ps runs in one locale whatever the caller's, and
// each test reads the processes of its own terminal's session, whatever else shares the
// terminal's number (platform/beside_other_terminals.sh runs these tests beside such
// terminals).
#include "platform/process_listing.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux_process_info.hpp"
#include "support/test_folder.hpp"

extern char** environ;

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;

// This process's environment with one fixed locale for every outside program: ps shows a
// control character one way in a UTF-8 locale and another way without one, and a LANG,
// LC_ALL or LC_MESSAGES naming a locale the machine has not generated (en_US.UTF-8 on a
// Debian with only C.UTF-8) would quietly put ps in the C locale. The listing stands for
// ps in C.UTF-8.
std::vector<std::string> fixed_locale_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("LANG=") || text.starts_with("LANGUAGE=") || text.starts_with("LC_")) {
      continue;
    }
    entries.emplace_back(text);
  }
  entries.emplace_back("LC_ALL=C.UTF-8");
  return entries;
}

// Runs a program to its end, in that fixed locale, and returns what it printed on
// standard output. (A program that leaves a daemon behind, such as a tmux server, gets the
// null device instead: the daemon would hold the pipe open.)
std::string output_of(std::vector<std::string> argv, bool leaves_daemon = false) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (leaves_daemon) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  }
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> environment = fixed_locale_environment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; error == 0 && (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  if (error == 0) ::waitpid(pid, &status, 0);
  return out;
}

// The lines of a listing, each split into its whitespace-separated words (ps pads its
// columns; the readers split at runs of white space), by pid.
std::map<std::string, std::vector<std::string>> rows_of(const std::string& listing) {
  std::map<std::string, std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    std::vector<std::string> words;
    std::string line = listing.substr(at, end - at);
    for (std::size_t i = 0; i < line.size();) {
      std::size_t start = line.find_first_not_of(' ', i);
      if (start == std::string::npos) break;
      std::size_t stop = line.find(' ', start);
      if (stop == std::string::npos) stop = line.size();
      words.push_back(line.substr(start, stop - start));
      i = stop;
    }
    if (!words.empty()) rows[words.front()] = words;
    at = end + 1;
  }
  return rows;
}

// The session of a process, from /proc; none once it has ended.
std::optional<std::int64_t> session_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), {}};
  auto parsed = parse_proc_stat(stat);
  if (!parsed) return std::nullopt;
  return parsed->session;
}

// The lines of a listing (pid first) whose process is in the session `session`. A
// terminal's number is not its own: every devpts instance (a container's, the one this run
// was started from) has its pts/0, pts/1 and so on, and what ps and the listing show over a
// pane's terminal includes the processes of every terminal with its number. A pane's own
// are the processes of its session.
std::string lines_of_session(const std::string& listing, std::uint32_t session) {
  std::string kept;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string pid;
    if (words >> pid && session_of(pid) == session) kept += line + "\n";
  }
  return kept;
}

// What ps prints over a terminal, for the processes of one session on it.
std::string ps_over(const std::string& tty, std::uint32_t session) {
  return lines_of_session(
      output_of({"/bin/ps", "-t", tty.substr(5), "-o", "pid=,pgid=,tpgid=,stat=,comm="}), session);
}

// The rows of a terminal's listing as a reader of the foreground sees them: per pid its
// group, the group in front, what the first letter of its state says ("reads" for a
// process that can read input, "stops" for one stopped or ended, else the letter) and
// its name. With `front`, only the rows of processes in front.
std::map<std::string, std::vector<std::string>> reader_rows(const std::string& listing,
                                                            bool front = false) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& [pid, words] : rows_of(listing)) {
    if (words.size() < 5 || (front && words[1] != words[2])) continue;
    std::string name = words[4];
    for (std::size_t i = 5; i < words.size(); ++i) name += " " + words[i];
    const char state = words[3].front();
    const std::string says = std::string("RSIU").find(state) != std::string::npos ? "reads"
                             : state == 'T' || state == 'Z'                       ? "stops"
                                                            : words[3].substr(0, 1);
    rows[pid] = {words[1], words[2], says, name};
  }
  return rows;
}

// The state letters of a process with nice value `nice`: ps puts "N" (lowered priority)
// or "<" (raised) after the first letter. The tests run at whatever nice value the caller
// gave them (`nice scripts/test`), and every program they start inherits it.
std::string with_priority(std::string letters, int nice) {
  if (nice != 0) letters.insert(1, nice > 0 ? "N" : "<");
  return letters;
}
const int kCallerNice = ::getpriority(PRIO_PROCESS, 0);
// The job the pane starts with `nice -n 5` (the kernel keeps nice values at 19 and under).
const int kLoweredNice = std::min(kCallerNice + 5, 19);

// A tmux server of its own whose one pane runs a shell with jobs of every kind the
// columns tell apart, and the terminal device of that pane.
class PaneWithJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = (folder_.path() / "sock").string();
    const std::string script = (folder_.path() / "jobs.sh").string();
    // A name longer than the kernel keeps, a lowered priority, a stopped job, and cat
    // with blanks and a tab in its arguments replacing the shell (jobs of a shell without
    // job control share its process group, in front of the terminal).
    std::ofstream(script) << "cp /bin/sleep '"
                          << (folder_.path() / "a-very-long-program-name").string() << "'\n"
                          << "'" << (folder_.path() / "a-very-long-program-name").string()
                          << "' 300 &\n"
                          << "nice -n 5 sleep 301 &\n"
                          << "sleep 302 &\nkill -STOP $!\n"
                          << "echo ready > '" << (folder_.path() / "ready").string() << "'\n"
                          << "exec cat - 'two words' \"$(printf 'tab\\there')\"\n";
    output_of({"tmux", "-f", "/dev/null", "-S", socket_, "new-session", "-d", "-x", "80", "-y",
               "24", "sh", script},
              true);
    for (int i = 0; i < 500 && !std::filesystem::exists(folder_.path() / "ready"); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    // cat has replaced the shell once the pane's process runs it.
    for (int i = 0; i < 500; ++i) {
      std::string shown = output_of(
          {"tmux", "-S", socket_, "display-message", "-p", "#{pane_tty} #{pane_current_command}"});
      if (shown.ends_with(" cat\n")) {
        tty_ = shown.substr(0, shown.find(' '));
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(tty_.empty()) << "the pane never ran cat";
    pane_pid_ = static_cast<std::uint32_t>(
        std::stoul(output_of({"tmux", "-S", socket_, "display-message", "-p", "#{pane_pid}"})));
    // The background jobs have settled once both sleeps sleep: until then a job may still
    // be starting, running or named after the shell, and change between two readings.
    // Each is found among the pane's own processes by its name and state, whatever its pid.
    const std::string name = tty_.substr(5);
    auto sleeping = [](const std::map<std::string, std::vector<std::string>>& rows,
                       const std::vector<std::string>& wanted) {
      return std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
        return std::vector<std::string>(row.second.begin() + 1, row.second.end()) == wanted;
      });
    };
    std::string jobs;
    bool settled = false;
    for (int i = 0; i < 500 && !settled; ++i) {
      jobs =
          lines_of_session(output_of({"/bin/ps", "-t", name, "-o", "pid=,stat=,comm="}), pane_pid_);
      const auto rows = rows_of(jobs);
      settled = sleeping(rows, {with_priority("S+", kCallerNice), "a-very-long-pro"}) &&
                sleeping(rows, {with_priority("S+", kLoweredNice), "sleep"});
      if (!settled) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(settled) << "the pane's background jobs never slept:\n" << jobs;
  }
  void TearDown() override { output_of({"tmux", "-S", socket_, "kill-server"}); }

  support::TestFolder folder_;
  std::string socket_;
  std::string tty_;  // "/dev/pts/N"
  std::uint32_t pane_pid_ = 0;
};

TEST_F(PaneWithJobs, TheTerminalsLinesAreWhatPsPrintsForIt) {
  const std::string name = tty_.substr(5);
  const std::string ps = ps_over(tty_, pane_pid_);
  auto listed = terminal_process_lines(tty_);
  ASSERT_TRUE(listed.has_value());
  const std::string own = lines_of_session(*listed, pane_pid_);
  EXPECT_EQ(rows_of(own), rows_of(ps)) << "ours:\n" << *listed << "ps:\n" << ps;
  // The same device named without "/dev/" reads the same.
  auto named = terminal_process_lines(name);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(lines_of_session(*named, pane_pid_), own);
  // The letters that set the four processes apart.
  std::vector<std::string> letters;
  for (const auto& [pid, words] : rows_of(own)) letters.push_back(words.at(3));
  EXPECT_THAT(letters, ::testing::IsSupersetOf(
                           {with_priority("Ss+", kCallerNice), with_priority("S+", kCallerNice),
                            with_priority("S+", kLoweredNice), with_priority("T+", kCallerNice)}))
      << *listed;
}

// Every job of this pane runs below its process, so the reading from there is the
// terminal's listing of the pane's session, stopped job in front included.
TEST_F(PaneWithJobs, TheForegroundFromThePanesProcessIsTheTerminalsListing) {
  auto ours = foreground_process_lines(pane_pid_, tty_);
  ASSERT_TRUE(ours.has_value());
  const auto whole = terminal_process_lines(tty_);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*ours, lines_of_session(*whole, pane_pid_));
  const std::string ps = ps_over(tty_, pane_pid_);
  EXPECT_EQ(reader_rows(*ours), reader_rows(ps)) << "ours:\n" << *ours << "ps:\n" << ps;
  EXPECT_EQ(reader_rows(*ours, true).size(), 4u) << *ours;
  // A process whose terminal is another one (this test's) is no way in: the whole table
  // is read instead.
  EXPECT_EQ(foreground_process_lines(static_cast<std::uint32_t>(::getpid()), tty_),
            terminal_process_lines(tty_));
  EXPECT_EQ(foreground_process_lines(pane_pid_, "pts/999999"), std::nullopt);
}

// An interactive shell with job control in a tmux pane: each job gets a process group of
// its own, which the shell puts in front while it runs.
class InteractivePane : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = (folder_.path() / "sock").string();
    output_of({"tmux", "-f", "/dev/null", "-S", socket_, "new-session", "-d", "-x", "80", "-y",
               "24", "env", "PS1=ready$ ", "bash", "--norc", "--noprofile", "-i"},
              true);
    const std::string shown =
        output_of({"tmux", "-S", socket_, "display-message", "-p", "#{pane_pid} #{pane_tty}"});
    ASSERT_NE(shown.find(' '), std::string::npos) << shown;
    shell_ = static_cast<std::uint32_t>(std::stoul(shown.substr(0, shown.find(' '))));
    tty_ = shown.substr(shown.find(' ') + 1);
    tty_.erase(tty_.find_last_not_of('\n') + 1);
    ASSERT_TRUE(shell_in_front()) << "the shell never took its terminal";
  }
  void TearDown() override { output_of({"tmux", "-S", socket_, "kill-server"}); }

  void type(const std::string& keys) {
    output_of({"tmux", "-S", socket_, "send-keys", "-t", "=0:", keys});
  }
  // Waits until the front rows of ps over the pane satisfy `wanted`.
  bool front_becomes(
      const std::function<bool(const std::map<std::string, std::vector<std::string>>&)>& wanted) {
    for (int i = 0; i < 500; ++i) {
      if (wanted(reader_rows(ps_over(tty_, shell_), true))) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  bool shell_in_front() {
    return front_becomes([&](const auto& rows) {
      return rows.size() == 1 && rows.contains(std::to_string(shell_));
    });
  }

  support::TestFolder folder_;
  std::string socket_;
  std::string tty_;
  std::uint32_t shell_ = 0;
};

TEST_F(InteractivePane, TheForegroundFromThePanesProcessIsWhatPsShowsInFront) {
  using Rows = std::map<std::string, std::vector<std::string>>;
  // The names and state letters of rows, in pid order.
  auto names = [](const Rows& rows) {
    std::vector<std::string> seen;
    for (const auto& [pid, row] : rows) seen.push_back(row[3] + " " + row[2]);
    return seen;
  };
  struct Case {
    const char* why;
    std::string line;                           // typed at the prompt
    std::function<bool(const Rows&)> job_runs;  // the front rows ps shows once it runs
    bool stop = false;                          // then stopped with C-z
    bool stop_sleep = false;  // then its sleep alone stopped (SIGSTOP), the job in front
  };
  const Case cases[] = {
      {"a pipeline: both processes of the job are in front", "cat | cat",
       [&](const Rows& rows) {
         return names(rows) == std::vector<std::string>{"cat reads", "cat reads"};
       }},
      // The group keeps the number of its first process, which the shell has reaped.
      {"the job's group leader has exited", "true | sleep 300",
       [&](const Rows& rows) {
         return names(rows) == std::vector<std::string>{"sleep reads"} &&
                rows.begin()->first != rows.begin()->second[0] &&
                !std::filesystem::exists("/proc/" + rows.begin()->second[0]);
       }},
      // Stopped, the job leaves the front to the shell and stays on the terminal.
      {"a stopped job", "sleep 300",
       [&](const Rows& rows) { return names(rows) == std::vector<std::string>{"sleep reads"}; },
       true},
      // The group's leader started a sleep and ended; the sleep was handed to another
      // parent, outside the shell's tree, while cat still runs below the shell. Stopped,
      // the sleep stays in front, where only the whole table shows it.
      {"a member in front outside the shell's tree", "sh -c 'sleep 302 & exec sleep 1' | cat",
       [&](const Rows& rows) {
         std::vector<std::string> seen = names(rows);
         std::sort(seen.begin(), seen.end());
         return seen == std::vector<std::string>{"cat reads", "sleep reads"} &&
                !std::filesystem::exists("/proc/" + rows.begin()->second[0]);
       },
       false, true},
  };
  for (const auto& c : cases) {
    type(c.line);
    type("Enter");
    ASSERT_TRUE(front_becomes(c.job_runs)) << c.why << "\n" << ps_over(tty_, shell_);
    pid_t stopped_sleep = 0;
    if (c.stop_sleep) {
      for (const auto& [pid, row] : reader_rows(ps_over(tty_, shell_), true)) {
        if (row[3] == "sleep") stopped_sleep = std::stoi(pid);
      }
      ASSERT_NE(stopped_sleep, 0) << ps_over(tty_, shell_);
      ASSERT_EQ(::kill(stopped_sleep, SIGSTOP), 0);
      ASSERT_TRUE(front_becomes([&](const Rows& rows) {
        return rows.contains(std::to_string(stopped_sleep)) &&
               rows.at(std::to_string(stopped_sleep))[2] == "stops";
      })) << ps_over(tty_, shell_);
    }
    if (c.stop) {
      type("C-z");
      ASSERT_TRUE(shell_in_front()) << c.why;
      const Rows all = reader_rows(ps_over(tty_, shell_));
      ASSERT_TRUE(std::any_of(all.begin(), all.end(), [](const auto& row) {
        return row.second[2] == "stops";
      })) << ps_over(tty_, shell_);
    }
    auto ours = foreground_process_lines(shell_, tty_);
    const std::string ps = ps_over(tty_, shell_);
    ASSERT_TRUE(ours.has_value()) << c.why;
    EXPECT_EQ(reader_rows(*ours), reader_rows(ps)) << c.why << "\nours:\n"
                                                   << *ours << "ps:\n"
                                                   << ps;
    if (stopped_sleep != 0) ::kill(stopped_sleep, SIGKILL);
    if (c.stop) {
      type("kill -9 %1");
      type("Enter");
    } else {
      type("C-c");
    }
    ASSERT_TRUE(shell_in_front()) << c.why << " did not end\n" << ps_over(tty_, shell_);
  }
}

// A terminal session's three readings: ours, the whole terminal's, and ps's.
struct SessionReadings {
  std::uint32_t session = 0;
  std::string ours;       // foreground_process_lines
  std::string own;        // of those, the session's lines
  std::string whole;      // terminal_process_lines
  std::string whole_own;  // of those, the session's lines
  std::string ps;         // ps over the terminal, the session's lines
  std::string tty;        // "/dev/pts/N"
  // foreground_process_lines from a process that is not on the terminal (this test's).
  std::string from_elsewhere;
};

// A session of its own on a new terminal, made in a child: its first process leads the
// session and makes the terminal its own (its group in front, its standard streams on
// it), then runs `arrange`, which
// starts the session's other processes; this test is their subreaper while it runs, so
// that processes whose parent ended are handed to it. Once both of the session's
// processes sleep, `check` is given the terminal's readings; then they are all ended.
// Only calls that are safe after fork may be made in `arrange`; it is given the
// terminal's descriptor.
void with_terminal_session(const std::function<void(int terminal)>& arrange,
                           const std::function<void(const SessionReadings&)>& check) {
  int pty = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(pty, 0);
  ASSERT_EQ(::grantpt(pty), 0);
  ASSERT_EQ(::unlockpt(pty), 0);
  const std::string tty = ::ptsname(pty);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t first = ::fork();
  if (first == 0) {
    ::setsid();
    const int terminal = ::open(tty.c_str(), O_RDWR);  // becomes the session's terminal
    // Its standard streams on the terminal, as a terminal's shell has them.
    for (int stream : {0, 1, 2}) ::dup2(terminal, stream);
    arrange(terminal);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // The first process leads the session: the test's processes are the ones in it.
  const auto session = static_cast<std::uint32_t>(first);
  // Both wait in pause() once they sleep; until then a reading may find one still running
  // and the next one asleep.
  bool asleep = false;
  for (int i = 0; i < 500 && !asleep; ++i) {
    const auto rows = rows_of(ps_over(tty, session));
    asleep = rows.size() == 2 && std::all_of(rows.begin(), rows.end(), [](const auto& row) {
               return row.second.size() > 3 && row.second[3].starts_with("S");
             });
    if (!asleep) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(asleep) << ps_over(tty, session);
  const auto ours = foreground_process_lines(session, tty);
  const auto whole = terminal_process_lines(tty);
  const auto from_elsewhere = foreground_process_lines(static_cast<std::uint32_t>(::getpid()), tty);
  EXPECT_TRUE(ours.has_value());
  EXPECT_TRUE(whole.has_value());
  EXPECT_TRUE(from_elsewhere.has_value());
  if (ours && whole && from_elsewhere) {
    check({session, *ours, lines_of_session(*ours, session), *whole,
           lines_of_session(*whole, session), ps_over(tty, session), tty, *from_elsewhere});
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  // Every process of the session is this test's child now.
  std::vector<pid_t> ended;
  for (const auto& [pid, row] : reader_rows(ps_over(tty, session))) ended.push_back(std::stoi(pid));
  for (pid_t pid : ended) ::kill(pid, SIGKILL);
  for (pid_t pid : ended) ::waitpid(pid, nullptr, 0);
  ::close(pty);
}

// A terminal whose front group has no member below the terminal's first process: the
// group's leader has exited, and so has the parent of its one member, which was handed to
// this test. The reading below the first process finds nobody in front, so the whole
// table is read.
TEST(ProcessListing, AFrontGroupOutsideTheFirstProcesssTreeIsReadFromTheWholeTable) {
  auto arrange = [](int terminal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTTOU, &ignore, nullptr);
    const pid_t parent = ::fork();
    if (parent == 0) {
      const pid_t leader = ::fork();
      if (leader == 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(terminal, ::getpid());
        if (::fork() == 0) {
          for (;;) ::pause();
        }
        ::_exit(0);
      }
      ::waitpid(leader, nullptr, 0);
      ::_exit(0);
    }
    ::waitpid(parent, nullptr, 0);
  };
  with_terminal_session(arrange, [](const SessionReadings& r) {
    EXPECT_EQ(r.own, r.whole_own);
    EXPECT_EQ(reader_rows(r.own), reader_rows(r.ps)) << "ours:\n" << r.ours << "ps:\n" << r.ps;
    const auto front = reader_rows(r.own, true);
    ASSERT_EQ(front.size(), 1u) << r.ours;
    EXPECT_NE(front.begin()->first, std::to_string(r.session));
  });
}

// The foreground is read from the terminal's first process and those below it: a
// background process of its session that another parent took over when its own ended is
// on the terminal, but not in front, and is not read.
TEST(ProcessListing, TheForegroundIsReadFromTheFirstProcessNotEveryProcessOnItsTerminal) {
  auto arrange = [](int) {
    const pid_t parent = ::fork();
    if (parent == 0) {
      if (::fork() == 0) {
        ::setpgid(0, 0);  // a group of its own, in the background
        for (;;) ::pause();
      }
      ::_exit(0);
    }
    ::waitpid(parent, nullptr, 0);
  };
  with_terminal_session(arrange, [](const SessionReadings& r) {
    EXPECT_EQ(rows_of(r.whole_own).size(), 2u) << r.whole;
    ASSERT_EQ(rows_of(r.own).size(), 1u) << r.own;
    EXPECT_EQ(rows_of(r.own).begin()->first, std::to_string(r.session));
    EXPECT_EQ(reader_rows(r.own, true), reader_rows(r.ps, true)) << "ours:\n"
                                                                 << r.own << "ps:\n"
                                                                 << r.ps;
  });
}

// The number of terminals, pts/0 and on, that platform/beside_other_terminals.sh opened
// in another devpts instance for this run, each with a program in front; 0 when the run
// is not beside them.
int other_instances_terminals() {
  const char* count = std::getenv("TARNWICK_OTHER_DEVPTS_TERMINALS");
  return count == nullptr ? 0 : std::atoi(count);
}

// Only the terminal's own processes are read, whichever way the reading goes: the
// terminal alone, from a process that is not on it (the whole table is read instead), or
// from the session's first process. A terminal's number is not its own: beside another
// devpts instance (a container's, a chroot's with its own /dev/pts), ps and /proc show
// that instance's terminal of the same number as this one, with a program in front.
TEST(ProcessListing, OnlyTheTerminalsOwnProcessesAreRead) {
  auto arrange = [](int) {
    if (::fork() == 0) {
      for (;;) ::pause();  // in the session's group, in front
    }
  };
  with_terminal_session(arrange, [](const SessionReadings& r) {
    if (const int others = other_instances_terminals(); others > 0) {
      // What a reading by number alone meets here: the other instance's processes.
      ASSERT_LT(std::stoi(r.tty.substr(std::string("/dev/pts/").size())), others)
          << r.tty << " has no namesake among the other instance's pts/0 to pts/" << others - 1
          << ": this run's own terminals were not of an instance of their own";
      const std::string number =
          output_of({"/bin/ps", "-t", r.tty.substr(5), "-o", "pid=,pgid=,tpgid=,stat=,comm="});
      ASSERT_GT(rows_of(number).size(), rows_of(r.ps).size()) << number;
    }
    EXPECT_EQ(rows_of(r.whole).size(), 2u) << r.whole;
    EXPECT_EQ(r.whole, r.whole_own);
    EXPECT_EQ(r.ours, r.own);
    EXPECT_EQ(r.from_elsewhere, r.whole_own);
    EXPECT_EQ(reader_rows(r.whole), reader_rows(r.ps)) << "ours:\n" << r.whole << "ps:\n" << r.ps;
  });
}

// Another account's process on the terminal, in its session and in front, is not the
// user's to read.
TEST(ProcessListing, AnotherAccountsProcessOnTheTerminalIsNotRead) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  auto arrange = [](int) {
    if (::fork() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      for (;;) ::pause();
    }
  };
  with_terminal_session(arrange, [](const SessionReadings& r) {
    ASSERT_EQ(rows_of(r.ps).size(), 2u) << r.ps;
    const std::string first = std::to_string(r.session);
    for (const auto& [name, lines] :
         {std::pair{"the terminal", r.whole}, std::pair{"from its first process", r.ours},
          std::pair{"from elsewhere", r.from_elsewhere}}) {
      const auto rows = rows_of(lines);
      EXPECT_EQ(rows.size(), 1u) << name << "\n" << lines;
      EXPECT_TRUE(rows.contains(first)) << name << "\n" << lines;
    }
  });
}

TEST_F(PaneWithJobs, TheUsersTableHasPsRowsForEveryProcessOnTheTerminal) {
  auto listed = own_process_lines();
  ASSERT_TRUE(listed.has_value());
  const auto ours = rows_of(*listed);
  const std::string name = tty_.substr(5);
  // ps prints cat's tab as the listing does (in the one locale output_of gives it).
  const std::string ps = lines_of_session(
      output_of({"/bin/ps", "-Awwo", "pid=,ppid=,pgid=,stat=,tty=,command="}), pane_pid_);
  int on_terminal = 0;
  for (const auto& [pid, words] : rows_of(ps)) {
    if (words.size() < 5 || words[4] != name) continue;
    ++on_terminal;
    ASSERT_TRUE(ours.contains(pid)) << pid << " is missing from\n" << *listed;
    EXPECT_EQ(ours.at(pid), words);
  }
  EXPECT_EQ(on_terminal, 4) << ps;
  // This process too, with its whole command line.
  EXPECT_TRUE(ours.contains(std::to_string(::getpid())));
}

// Processes of another user are not in the table: a claude of theirs is not ours to list.
TEST(ProcessListing, LeavesOutProcessesOfOtherUsers) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  pid_t other = 0;
  std::vector<std::string> argv = {"setpriv",        "--reuid=65534", "--regid=65534",
                                   "--clear-groups", "sleep",         "303"};
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  ASSERT_EQ(posix_spawnp(&other, "setpriv", nullptr, nullptr, args.data(), environ), 0);
  std::string seen;
  for (int i = 0; i < 250; ++i) {
    seen = output_of({"/bin/ps", "-o", "user=,comm=", "-p", std::to_string(other)});
    if (seen.find("sleep") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(seen.find("sleep"), std::string::npos);
  auto mine = own_process_lines();
  auto theirs = user_process_lines(65534);
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ASSERT_TRUE(mine && theirs);
  EXPECT_FALSE(rows_of(*mine).contains(std::to_string(other)));
  EXPECT_TRUE(rows_of(*theirs).contains(std::to_string(other)));
}

TEST(ProcessListing, ATerminalThatDoesNotExistHasNoLines) {
  EXPECT_EQ(terminal_process_lines("pts/999999"), std::nullopt);
  EXPECT_EQ(terminal_process_lines("/dev/"), std::nullopt);
  EXPECT_EQ(terminal_process_lines(""), std::nullopt);
  // A device that is no terminal of any process: readable, and nothing on it.
  EXPECT_EQ(terminal_process_lines("/dev/null"), std::string());
}

ProcStat stat_with(char state, std::int64_t nice, std::int64_t session, std::int64_t threads,
                   std::int64_t group, std::int64_t foreground) {
  ProcStat stat;
  stat.name = "x";
  stat.state = state;
  stat.nice = nice;
  stat.session = session;
  stat.threads = threads;
  stat.group = group;
  stat.foreground_group = foreground;
  return stat;
}

TEST(ProcessListing, StateLettersFollowPsOrder) {
  struct Case {
    ProcStat stat;
    const char* want;
  };
  const Case cases[] = {
      {stat_with('S', 0, 1, 1, 7, -1), "S"},
      // Session leader in front of its terminal: the shell of a pane.
      {stat_with('S', 0, 42, 1, 42, 42), "Ss+"},
      // Every modifier at once, in ps's order.
      {stat_with('R', -5, 42, 4, 42, 42), "R<sl+"},
      {stat_with('T', 10, 1, 1, 7, 8), "TN"},
      {stat_with('Z', 0, 1, 1, 7, 7), "Z+"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps_state_letters(c.stat, 42), c.want);
}

TEST(ProcessListing, TerminalNamesAsPsPrintsThem) {
  struct Case {
    std::int64_t terminal;
    const char* want;
  };
  const Case cases[] = {
      {0, "?"},
      {(136 << 8) | 3, "pts/3"},
      // A minor above 255 keeps its high bits above the major's.
      {(136 << 8) | (300 & 0xff) | ((300 & ~0xff) << 12), "pts/300"},
      {(4 << 8) | 1, "tty1"},
      {(4 << 8) | 64, "ttyS0"},
      {(5 << 8) | 1, "console"},
      {(200 << 8) | 1, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps_terminal_name(c.terminal), c.want) << c.terminal;
  EXPECT_EQ(ps_terminal_name((200 << 8) | 1, [] { return std::optional<std::string>("ttyUSB0"); }),
            "ttyUSB0");
}

TEST(ProcessListing, CommandLinesAsPsPrintsThem) {
  ProcStat sleeping;
  sleeping.name = "kworker/0:1";
  sleeping.state = 'I';
  ProcStat zombie;
  zombie.name = "claude";
  zombie.state = 'Z';
  struct Case {
    std::string arguments;
    const ProcStat& stat;
    const char* want;
  };
  const Case cases[] = {
      {std::string("node\0cli.js\0--dangerously-skip-permissions\0", 42), sleeping,
       "node cli.js --dangerously-skip-permissions"},
      // A line feed or tab inside an argument would split the line: ps shows "?".
      {std::string("cat\0a\nb\0c\td\0", 12), sleeping, "cat a?b c?d"},
      // A process that rewrote its arguments as one string keeps its blanks.
      {"sshd: user [priv]", sleeping, "sshd: user [priv]"},
      {"", sleeping, "[kworker/0:1]"},
      {"", zombie, "[claude] <defunct>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps_command(c.arguments, c.stat), c.want);
}

}  // namespace
}  // namespace tarnwick::platform
