#include "platform/process_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

#include "support/unique_fd.hpp"

namespace tarnwick::platform {
namespace {

// A stat line is a few hundred bytes; a command line is read up to this much, which
// holds every agent's arguments (the kernel allows a few MiB of arguments in all).
constexpr std::size_t kStatLimit = 4096;
constexpr std::size_t kCommandLimit = 1024 * 1024;
// The most processes looked at below a terminal's first process; a session larger than
// this is read from the whole table instead.
constexpr std::size_t kSessionLimit = 4096;

// The pids of /proc, ascending. Processes come and go while the folder is read; those
// that are gone by the time their files are opened are skipped there.
std::vector<std::uint32_t> running_pids(DIR* proc) {
  std::vector<std::uint32_t> pids;
  while (const dirent* entry = ::readdir(proc)) {
    std::string_view name = entry->d_name;
    std::uint32_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error == std::errc() && end == name.data() + name.size() && pid != 0) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The first `limit` bytes of /proc/<relative>; none when it cannot be opened or read
// (the process ended, or the kernel refuses).
std::optional<std::string> read_proc_file(int proc, const std::string& relative,
                                          std::size_t limit) {
  support::UniqueFd file(::openat(proc, relative.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < limit) {
    ssize_t count = ::read(file.get(), buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

std::optional<ProcStat> read_stat(int proc, std::uint32_t pid) {
  auto line = read_proc_file(proc, fmt::format("{}/stat", pid), kStatLimit);
  return line ? parse_proc_stat(*line) : std::nullopt;
}

// ps shows a control character of a name or an argument as "?", so that one process
// stays one line of whitespace-separated columns.
void append_printable(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += (byte < 0x20 || byte == 0x7f) ? '?' : c;
  }
}

// The kernel's encoding of a device number in /proc/<pid>/stat.
std::int64_t encoded_device(dev_t device) {
  const auto major_number = static_cast<std::int64_t>(major(device));
  const auto minor_number = static_cast<std::int64_t>(minor(device));
  return (minor_number & 0xff) | (major_number << 8) | ((minor_number & ~0xffLL) << 12);
}

// The real user of a process, from the "Uid:" line of /proc/<pid>/status.
std::optional<uid_t> real_user(int proc, std::uint32_t pid) {
  auto status = read_proc_file(proc, fmt::format("{}/status", pid), kStatLimit);
  if (!status) return std::nullopt;
  const std::size_t at = status->find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*status).substr(at + 5);
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  uid_t uid = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), uid);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  return uid;
}

// Whether the process belongs to `uid`. The owner of /proc/<pid> is the process's
// effective user, except for a process that made itself undumpable (an ssh-agent, a
// setuid program), whose folder root owns: for those the real user decides.
bool belongs_to(int proc, std::uint32_t pid, uid_t uid) {
  struct stat folder {};
  if (::fstatat(proc, std::to_string(pid).c_str(), &folder, 0) != 0) return false;
  if (folder.st_uid == uid) return true;
  if (folder.st_uid != 0) return false;
  return real_user(proc, pid) == uid;
}

// The device a process's standard error, input or output is open on, when it is the
// process's terminal: ps's way of naming a terminal it has no name for.
std::optional<std::string> open_terminal_name(int proc, std::uint32_t pid, std::int64_t terminal) {
  for (int fd : {2, 0, 1}) {
    char target[256];
    const std::string link = fmt::format("{}/fd/{}", pid, fd);
    ssize_t size = ::readlinkat(proc, link.c_str(), target, sizeof target - 1);
    if (size <= 5) continue;
    std::string_view path(target, static_cast<std::size_t>(size));
    struct stat device {};
    if (!path.starts_with("/dev/") || ::stat(std::string(path).c_str(), &device) != 0) continue;
    if (S_ISCHR(device.st_mode) && encoded_device(device.st_rdev) == terminal) {
      return std::string(path.substr(5));
    }
  }
  return std::nullopt;
}

// The children of every thread of a process, from /proc/<pid>/task/<tid>/children (a
// child belongs to the thread that started it); empty once the process has ended.
std::vector<std::uint32_t> children_of(int proc, std::uint32_t pid) {
  std::vector<std::uint32_t> children;
  const int tasks_fd =
      ::openat(proc, fmt::format("{}/task", pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks_fd < 0) return children;
  DIR* tasks = ::fdopendir(tasks_fd);  // owns the descriptor from here
  if (tasks == nullptr) {
    ::close(tasks_fd);
    return children;
  }
  for (std::uint32_t tid : running_pids(tasks)) {
    auto listed = read_proc_file(proc, fmt::format("{}/task/{}/children", pid, tid), kStatLimit);
    if (!listed) continue;
    std::string_view rest = *listed;
    while (!rest.empty()) {
      std::uint32_t child = 0;
      auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), child);
      if (error != std::errc()) break;
      children.push_back(child);
      rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
      rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    }
  }
  ::closedir(tasks);
  return children;
}

// A pane's terminal. Its number (the kernel's encoding of its device number, as
// /proc/<pid>/stat gives a process's terminal) is not its own: every devpts instance, a
// container's or a chroot's with its own /dev/pts, has its pts/0, pts/1 and so on. Which
// device it is, its file system and inode, is.
struct TerminalDevice {
  std::int64_t number = 0;
  dev_t file_system = 0;
  ino_t inode = 0;
};

// The terminal named as ps names it ("pts/3") or by its path.
std::optional<TerminalDevice> terminal_device(std::string_view tty) {
  if (tty.starts_with("/dev/")) tty.remove_prefix(5);
  if (tty.empty()) return std::nullopt;
  struct stat device {};
  const std::string path = fmt::format("/dev/{}", tty);
  if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return std::nullopt;
  return TerminalDevice{encoded_device(device.st_rdev), device.st_dev, device.st_ino};
}

// Where a process's standard streams are open, as far as the terminal is concerned.
enum class Streams { OnTheTerminal, OnAnotherOfItsNumber, Elsewhere };

// /proc/<pid>/fd/N leads to the very file the stream has open, whatever path it was
// opened by, so its device tells the terminal from another of the same number.
Streams streams_of(int proc, std::uint32_t pid, const TerminalDevice& terminal) {
  for (int fd : {0, 1, 2}) {
    struct stat open {};
    if (::fstatat(proc, fmt::format("{}/fd/{}", pid, fd).c_str(), &open, 0) != 0) continue;
    if (!S_ISCHR(open.st_mode) || encoded_device(open.st_rdev) != terminal.number) continue;
    return open.st_dev == terminal.file_system && open.st_ino == terminal.inode
               ? Streams::OnTheTerminal
               : Streams::OnAnotherOfItsNumber;
  }
  return Streams::Elsewhere;
}

struct TerminalProcess {
  std::uint32_t pid = 0;
  ProcStat stat;
};

// Of processes whose terminal has the pane terminal's number, the pane's: the user's
// own, in a session one of whose processes has its standard streams open on that very
// terminal (a shell and what runs in front of it have), and not themselves on another
// terminal of that number. A process whose streams are elsewhere (closed, or sent to
// files) goes with its session. Their order is kept.
std::vector<TerminalProcess> on_the_terminal(int proc, const TerminalDevice& terminal,
                                             std::vector<TerminalProcess> processes) {
  const uid_t user = ::getuid();
  std::set<std::int64_t> sessions_on_it;
  std::vector<std::pair<TerminalProcess, Streams>> own;
  for (auto& process : processes) {
    if (!belongs_to(proc, process.pid, user)) continue;
    const Streams streams = streams_of(proc, process.pid, terminal);
    if (streams == Streams::OnTheTerminal) sessions_on_it.insert(process.stat.session);
    own.emplace_back(std::move(process), streams);
  }
  std::vector<TerminalProcess> kept;
  for (auto& [process, streams] : own) {
    if (streams != Streams::OnAnotherOfItsNumber && sessions_on_it.contains(process.stat.session)) {
      kept.push_back(std::move(process));
    }
  }
  return kept;
}

// One line of `ps -t TTY -o pid=,pgid=,tpgid=,stat=,comm=`.
void append_terminal_line(std::string& lines, std::uint32_t pid, const ProcStat& stat) {
  lines += fmt::format("{} {} {} {} ", pid, stat.group, stat.foreground_group,
                       ps_state_letters(stat, pid));
  append_printable(lines, stat.name);
  lines += '\n';
}

struct ProcFolder {
  DIR* folder = ::opendir("/proc");
  ~ProcFolder() {
    if (folder != nullptr) ::closedir(folder);
  }
  ProcFolder() = default;
  ProcFolder(const ProcFolder&) = delete;
  ProcFolder& operator=(const ProcFolder&) = delete;
  int fd() const { return ::dirfd(folder); }
};

// The processes of the whole table whose terminal has the number (and, when given, whose
// session is `session`), in ascending pid order.
std::vector<TerminalProcess> processes_with_number(std::int64_t number,
                                                   std::optional<std::int64_t> session) {
  ProcFolder proc;
  std::vector<TerminalProcess> found;
  if (proc.folder == nullptr) return found;
  for (std::uint32_t pid : running_pids(proc.folder)) {
    auto stat = read_stat(proc.fd(), pid);
    if (stat && stat->terminal == number && (!session || stat->session == *session)) {
      found.push_back({pid, std::move(*stat)});
    }
  }
  return found;
}

// The lines of the pane's processes among those of the whole table with the terminal's
// number (and session, when given).
std::optional<std::string> pane_lines_from_table(const TerminalDevice& terminal,
                                                 std::optional<std::int64_t> session) {
  support::UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.valid()) return std::nullopt;
  std::string lines;
  for (const auto& process :
       on_the_terminal(proc.get(), terminal, processes_with_number(terminal.number, session))) {
    append_terminal_line(lines, process.pid, process.stat);
  }
  return lines;
}

}  // namespace

std::string ps_state_letters(const ProcStat& stat, std::uint32_t pid) {
  std::string letters(1, stat.state);
  if (stat.nice < 0) letters += '<';
  if (stat.nice > 0) letters += 'N';
  if (stat.session == static_cast<std::int64_t>(pid)) letters += 's';
  if (stat.threads > 1) letters += 'l';
  if (stat.group == stat.foreground_group) letters += '+';
  return letters;
}

std::string ps_terminal_name(std::int64_t terminal,
                             const std::function<std::optional<std::string>()>& fallback) {
  if (terminal == 0) return "?";
  const std::int64_t major_number = (terminal >> 8) & 0xfff;
  const std::int64_t minor_number = (terminal & 0xff) | ((terminal >> 12) & 0xfff00);
  if (major_number == 136) return fmt::format("pts/{}", minor_number);
  if (major_number == 4 && minor_number < 64) return fmt::format("tty{}", minor_number);
  if (major_number == 4) return fmt::format("ttyS{}", minor_number - 64);
  if (major_number == 5 && minor_number == 1) return "console";
  if (fallback) {
    if (auto name = fallback()) return *name;
  }
  return "?";
}

std::string ps_command(std::string_view arguments, const ProcStat& stat) {
  while (!arguments.empty() && arguments.back() == '\0') arguments.remove_suffix(1);
  std::string command;
  if (arguments.empty()) {
    command = "[";
    append_printable(command, stat.name);
    command += stat.state == 'Z' ? "] <defunct>" : "]";
    return command;
  }
  command.reserve(arguments.size());
  for (char c : arguments) {
    if (c == '\0') {
      command += ' ';
    } else {
      append_printable(command, std::string_view(&c, 1));
    }
  }
  return command;
}

std::optional<std::string> terminal_process_lines(std::string_view tty) {
  const auto wanted = terminal_device(tty);
  if (!wanted) return std::nullopt;
  return pane_lines_from_table(*wanted, std::nullopt);
}

std::optional<std::string> foreground_process_lines(std::uint32_t session_pid,
                                                    std::string_view tty) {
  const auto wanted = terminal_device(tty);
  if (!wanted) return std::nullopt;
  support::UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.valid()) return std::nullopt;
  const auto first = read_stat(proc.get(), session_pid);
  if (session_pid == 0 || !first || first->terminal != wanted->number) {
    return pane_lines_from_table(*wanted, std::nullopt);
  }
  const std::int64_t front = first->foreground_group;

  // The first process and everything below it, breadth first; a process met twice (a
  // child listed again after its parent's thread ended) is looked at once.
  std::vector<std::uint32_t> session = {session_pid};
  std::set<std::uint32_t> seen = {session_pid};
  for (std::size_t next = 0; next < session.size(); ++next) {
    if (session.size() > kSessionLimit) return pane_lines_from_table(*wanted, first->session);
    for (std::uint32_t child : children_of(proc.get(), session[next])) {
      if (seen.insert(child).second) session.push_back(child);
    }
  }
  // The group in front is known whole only while its leader is below the first process:
  // members whose parent ended were handed to another parent, outside this tree, and a
  // group whose leader is gone or elsewhere may have such members. Then the whole table is
  // read.
  if (front <= 0 || front > INT32_MAX || !seen.contains(static_cast<std::uint32_t>(front))) {
    return pane_lines_from_table(*wanted, first->session);
  }
  std::sort(session.begin(), session.end());

  std::vector<TerminalProcess> below;
  for (std::uint32_t pid : session) {
    auto stat = pid == session_pid ? first : read_stat(proc.get(), pid);
    if (stat && stat->terminal == wanted->number) below.push_back({pid, std::move(*stat)});
  }
  std::string lines;
  bool any_in_front = false;
  for (const auto& process : on_the_terminal(proc.get(), *wanted, std::move(below))) {
    append_terminal_line(lines, process.pid, process.stat);
    any_in_front = any_in_front || process.stat.group == process.stat.foreground_group;
  }
  if (!any_in_front) return pane_lines_from_table(*wanted, first->session);
  return lines;
}

std::optional<std::string> user_process_lines(uid_t uid) {
  ProcFolder proc;
  if (proc.folder == nullptr) return std::nullopt;
  std::string lines;
  for (std::uint32_t pid : running_pids(proc.folder)) {
    if (!belongs_to(proc.fd(), pid, uid)) continue;
    auto stat = read_stat(proc.fd(), pid);
    if (!stat) continue;
    auto arguments = read_proc_file(proc.fd(), fmt::format("{}/cmdline", pid), kCommandLimit);
    if (!arguments) continue;  // ended between its two files
    const std::string terminal = ps_terminal_name(
        stat->terminal, [&] { return open_terminal_name(proc.fd(), pid, stat->terminal); });
    lines += fmt::format("{} {} {} {} {} {}\n", pid, stat->parent, stat->group,
                         ps_state_letters(*stat, pid), terminal, ps_command(*arguments, *stat));
  }
  return lines;
}

std::optional<std::string> own_process_lines() { return user_process_lines(::getuid()); }

std::optional<std::int32_t> parent_process(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  ProcFolder proc;
  if (proc.folder == nullptr) return std::nullopt;
  auto stat = read_stat(proc.fd(), static_cast<std::uint32_t>(pid));
  if (!stat || stat->parent > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(stat->parent);
}

}  // namespace tarnwick::platform
