#include "platform/process_start.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/linux_process_info.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::platform {
namespace {

// A stat line is a few hundred bytes, a status text a few kilobytes, a mount table more.
constexpr std::size_t kStatLineLimit = 4096;
constexpr std::size_t kStatusLimit = 16384;
constexpr std::size_t kMountTableLimit = 1 << 20;

// The inode the kernel gives its first pid namespace, in every kernel since 3.8.
constexpr std::uint64_t kFirstPidNamespace = 0xEFFFFFFCu;

// A file of /proc read whole (up to `limit` bytes), or whether it is missing: the process
// it belongs to ended or never was.
struct ProcRead {
  std::optional<std::string> text;
  bool missing = false;
};

ProcRead read_proc(const std::string& path, std::size_t limit) {
  support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return ProcRead{std::nullopt, errno == ENOENT || errno == ESRCH};
  std::string text(limit, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t count = ::read(file.get(), text.data() + filled, text.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    // A process that ended between the open and the read has an empty stat.
    if (count < 0) return ProcRead{std::nullopt, errno == ESRCH};
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled == 0) return ProcRead{std::nullopt, true};
  text.resize(filled);
  return ProcRead{std::move(text), false};
}

PidLook look_at_pid(const ProcessStart& process) {
  const ProcRead read = read_proc(fmt::format("/proc/{}/stat", process.pid), kStatLineLimit);
  // Without /proc nothing is missing: it cannot be told.
  if (read.missing) {
    return ::access("/proc/self/stat", R_OK) == 0 ? PidLook::Missing : PidLook::CannotTell;
  }
  const auto stat = read.text ? parse_proc_stat(*read.text) : std::nullopt;
  if (!stat) return PidLook::CannotTell;
  if (stat->state == 'Z' || stat->state == 'X') return PidLook::Zombie;
  return stat->start_ticks == process.start_ticks ? PidLook::SameStart : PidLook::OtherStart;
}

std::optional<std::uint64_t> own_pid_namespace() {
  struct stat link {};
  if (::stat("/proc/self/ns/pid", &link) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(link.st_ino);
}

// The last number of the "NSpid:" line of a status text: the pid in the process's own
// namespace. None when the line is not there.
std::optional<std::uint32_t> innermost_pid(std::string_view status) {
  constexpr std::string_view kField = "NSpid:";
  std::size_t at = status.starts_with(kField) ? 0 : status.find("\n" + std::string(kField));
  if (at == std::string_view::npos) return std::nullopt;
  if (status[at] == '\n') ++at;
  std::string_view line = status.substr(at + kField.size());
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  const std::size_t space = line.find_last_of(" \t");
  const std::string_view last = space == std::string_view::npos ? line : line.substr(space + 1);
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), pid);
  if (error != std::errc() || end != last.data() + last.size() || last.empty()) return std::nullopt;
  return pid;
}

// Whether this process's /proc hides processes of other accounts (mounted with hidepid).
bool proc_hides_processes() {
  const ProcRead table = read_proc("/proc/self/mountinfo", kMountTableLimit);
  if (!table.text) return true;
  bool hides = true;  // until the mount of /proc is found
  std::string_view rest = *table.text;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    // id, parent, device, root, mount point, options, optional fields, "-", type, source,
    // the file system's options.
    std::size_t field_start = 0;
    std::string_view point;
    for (int field = 0; field < 5 && field_start <= line.size(); ++field) {
      const std::size_t end = std::min(line.find(' ', field_start), line.size());
      if (field == 4) point = line.substr(field_start, end - field_start);
      field_start = end + 1;
    }
    if (point != "/proc") continue;
    const std::size_t dash = line.find(" - proc ");
    if (dash == std::string_view::npos) {
      hides = true;
      continue;
    }
    // The later mount of /proc is the one seen.
    const std::string_view options = line.substr(dash);
    const std::size_t hidepid = options.find("hidepid=");
    hides = hidepid != std::string_view::npos &&
            !options.substr(hidepid).starts_with("hidepid=0") &&
            !options.substr(hidepid).starts_with("hidepid=off");
  }
  return hides;
}

bool sees_every_process(std::optional<std::uint64_t> own_namespace) {
  if (own_namespace != kFirstPidNamespace) return false;
  // A /proc of another namespace mounted here would list only that namespace's processes.
  char self[32] = {};
  const ssize_t length = ::readlink("/proc/self", self, sizeof self - 1);
  if (length <= 0 ||
      std::string_view(self, static_cast<std::size_t>(length)) != std::to_string(::getpid())) {
    return false;
  }
  return !proc_hides_processes();
}

TableSearch search_process_table(const ProcessStart& process) {
  DIR* folder = ::opendir("/proc");
  if (folder == nullptr) return TableSearch::CannotTell;
  bool all_read = true;
  bool found = false;
  errno = 0;
  for (const dirent* entry = ::readdir(folder); entry != nullptr;
       errno = 0, entry = ::readdir(folder)) {
    std::uint32_t pid = 0;
    const std::string_view name = entry->d_name;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size()) continue;
    const ProcRead stat_read = read_proc(fmt::format("/proc/{}/stat", pid), kStatLineLimit);
    if (stat_read.missing) continue;
    const auto stat = stat_read.text ? parse_proc_stat(*stat_read.text) : std::nullopt;
    if (!stat) {
      all_read = false;
      continue;
    }
    if (stat->start_ticks != process.start_ticks || stat->state == 'Z' || stat->state == 'X') {
      continue;
    }
    const ProcRead status = read_proc(fmt::format("/proc/{}/status", pid), kStatusLimit);
    if (status.missing) continue;
    const auto inner = status.text ? innermost_pid(*status.text) : std::nullopt;
    if (!inner) {
      all_read = false;
      continue;
    }
    if (*inner == process.pid) {
      found = true;
      break;
    }
  }
  // A listing that broke off may have missed the process.
  if (!found && errno != 0) all_read = false;
  ::closedir(folder);
  if (found) return TableSearch::Found;
  return all_read ? TableSearch::NotFound : TableSearch::CannotTell;
}

}  // namespace

ProcessStart own_process_start() {
  static const ProcessStart own = [] {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const ProcRead read = read_proc("/proc/self/stat", kStatLineLimit);
    const auto stat = read.text ? parse_proc_stat(*read.text) : std::nullopt;
    return ProcessStart{pid, stat ? stat->start_ticks : 0, own_pid_namespace()};
  }();
  return own;
}

bool judge_still_runs(const ProcessStart& process, const ProcessSight& sight,
                      const std::function<TableSearch()>& search_table) {
  if (process.pid == 0) return false;
  switch (sight.at_pid) {
    // In another namespace a process of this one may hold the pid by chance: still kept.
    case PidLook::SameStart:
    case PidLook::CannotTell:
      return true;
    case PidLook::Missing:
    case PidLook::Zombie:
    case PidLook::OtherStart:
      break;
  }
  if (process.pid_namespace && process.pid_namespace == sight.own_namespace) return false;
  // Its pid counts in a namespace that may be hidden from this one (an enclosing one, a
  // sibling container's): only a process that sees every process can miss it.
  if (!sight.sees_every_process) return true;
  return search_table() != TableSearch::NotFound;
}

bool still_runs(const ProcessStart& process) {
  const std::optional<std::uint64_t> own_namespace = own_process_start().pid_namespace;
  ProcessSight sight{own_namespace, look_at_pid(process), false};
  // The mounts and the whole table are read only for a run of another namespace whose pid
  // this one does not show running.
  const bool ours = process.pid_namespace && process.pid_namespace == own_namespace;
  const bool looked_past =
      sight.at_pid != PidLook::SameStart && sight.at_pid != PidLook::CannotTell;
  if (!ours && looked_past) sight.sees_every_process = sees_every_process(own_namespace);
  return judge_still_runs(process, sight, [&] { return search_process_table(process); });
}

}  // namespace tarnwick::platform
