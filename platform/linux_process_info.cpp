/*
 * Reads processes from /proc and keeps the latest reading of each pid in known_, from which the
 * getters return copies. The constructor first fetches the boot time and tick rate that refresh
 * needs to turn kernel ticks into seconds. refresh replaces a pid's entry and derives CPU usage
 * from the entry it replaces, so usage needs two readings of the same process. refresh_all lists
 * the running pids, drops the entries of the others and refreshes the rest. known_ is used without
 * a lock here, so refreshing and reading must not overlap across threads.
 */
#include "platform/linux_process_info.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <vector>

#include "support/read_regular_file.hpp"

namespace tarnwick::platform {
namespace {

constexpr std::size_t kProcFileLimit = 64 * 1024;

// The whole text has to be one number: empty text, "12a", " 12", "-1" and values over 64 bits all
// give none.
std::optional<std::uint64_t> read_decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// For the fields that can be negative, such as a nice value of -20 or a foreground group of -1 for
// a process without a terminal.
std::optional<std::int64_t> read_signed(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The blank-separated words of `text`.
std::vector<std::string_view> words_of(std::string_view text) {
  // The words are views into the text, so its owner must outlive them. Runs of blanks give no
  // empty words, and a tab does not separate.
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find_first_not_of(" \n", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \n", start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

std::optional<std::string> read_proc_file(const std::string& path) {
  auto bytes = support::read_regular_file(path, kProcFileLimit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The account a process runs as: the owner of its /proc folder, which is its effective
// user, unless the process cannot be inspected (a setuid program, say) and root owns the
// folder; then the real user of its "Uid:" line.
std::optional<std::uint32_t> process_user(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
  if (info.st_uid != 0) return info.st_uid;
  auto status = read_proc_file(folder + "/status");
  if (!status) return std::nullopt;
  // The leading newline ties the match to the start of a line, and the 5 below is the length of
  // the whole pattern. The line holds several ids with the real one first, so the number may end
  // before the text does: "Uid:\t1000\t0\t0\t0" gives 1000.
  const std::size_t line = status->find("\nUid:");
  if (line == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*status).substr(line + 5);
  while (!rest.empty() && (rest.front() == '\t' || rest.front() == ' ')) rest.remove_prefix(1);
  std::uint32_t user = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), user);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  return user;
}

// "btime" of /proc/stat: when the system booted, in seconds since the Unix epoch.
std::int64_t read_boot_time() {
  auto stat = read_proc_file("/proc/stat");
  // Zero stands for an unknown boot time; start times built on it then count from boot instead of
  // from the epoch.
  if (!stat) return 0;
  std::string_view text = *stat;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.starts_with("btime ")) {
      auto seconds = read_decimal(line.substr(6));
      return seconds ? static_cast<std::int64_t>(*seconds) : 0;
    }
    at = end + 1;
  }
  return 0;
}

// The CPU time of every thread of `pid`, summed from the first field of each
// /proc/<pid>/task/<tid>/schedstat; none when no thread's figure reads.
std::optional<std::uint64_t> scheduled_nanoseconds(std::uint32_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  std::optional<std::uint64_t> total;
  for (; !error && tasks != std::filesystem::directory_iterator(); tasks.increment(error)) {
    auto schedstat = read_proc_file(tasks->path() / "schedstat");
    // A thread can end between the listing and this read, so it is left out instead of failing the
    // sum.
    if (!schedstat) continue;
    auto words = words_of(*schedstat);
    auto nanoseconds = words.empty() ? std::nullopt : read_decimal(words[0]);
    // The total stays empty until one figure reads, which keeps "no figure" apart from a true
    // zero. Threads at 5000 and 7000 give 12000.
    if (nanoseconds) total = total.value_or(0) + *nanoseconds;
  }
  return total;
}

// None when the link cannot be read, as for the executable of a kernel thread or a process the
// caller may not inspect.
std::optional<std::string> link_target(const std::string& path) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(path, error);
  if (error) return std::nullopt;
  return target.string();
}

// CLOCK_BOOTTIME includes time spent suspended, as a process's start ticks do, so the two can be
// subtracted. At 100 ticks a second, 12.345 s gives 1200 + 34 = 1234.
std::uint64_t boot_clock_ticks(std::uint64_t ticks_per_second) {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * ticks_per_second +
         static_cast<std::uint64_t>(now.tv_nsec) * ticks_per_second / 1'000'000'000;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view line) {
  // A process name may itself hold blanks and parentheses, so it runs from the first "(" to the
  // last ")": "7 (a) b) S 1" has the name "a) b" and the state S.
  std::size_t open = line.find('(');
  std::size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  // After the name: state (1st), parent, group, session, terminal, foreground group (6th),
  // ..., utime (12th), stime (13th), ..., nice (17th), threads (18th), ..., starttime (20th).
  auto fields = words_of(line.substr(close + 1));
  // The positions above count from 1 and the indexes from 0, so the 12th field is fields[11] and
  // the last one needed is fields[19].
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  auto parent = read_decimal(fields[1]);
  auto group = read_signed(fields[2]);
  auto session = read_signed(fields[3]);
  auto terminal = read_signed(fields[4]);
  auto foreground = read_signed(fields[5]);
  auto user = read_decimal(fields[11]);
  auto system = read_decimal(fields[12]);
  auto nice = read_signed(fields[16]);
  auto threads = read_signed(fields[17]);
  auto start = read_decimal(fields[19]);
  // One unreadable field refuses the whole line, so a result is never partly filled. The parent is
  // checked against 32 bits before it is narrowed below.
  if (!parent || !group || !session || !terminal || !foreground || !user || !system || !nice ||
      !threads || !start || *parent > UINT32_MAX) {
    return std::nullopt;
  }
  ProcStat stat;
  stat.name = std::string(line.substr(open + 1, close - open - 1));
  stat.state = fields[0].front();
  stat.parent = static_cast<std::uint32_t>(*parent);
  stat.group = *group;
  stat.session = *session;
  stat.terminal = *terminal;
  stat.foreground_group = *foreground;
  stat.nice = *nice;
  stat.threads = *threads;
  stat.cpu_ticks = *user + *system;
  stat.start_ticks = *start;
  return stat;
}

LinuxProcessInfo::LinuxProcessInfo() : boot_time_(read_boot_time()) {
  // sysconf gives -1 when it has no answer; the member then keeps its initial value.
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks > 0) ticks_per_second_ = static_cast<std::uint64_t>(ticks);
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus > 0) cpu_count_ = static_cast<std::size_t>(cpus);
}

void LinuxProcessInfo::refresh(std::span<const std::uint32_t> pids) {
  for (std::uint32_t pid : pids) {
    const std::string folder = "/proc/" + std::to_string(pid);
    auto line = read_proc_file(folder + "/stat");
    auto stat = line ? parse_proc_stat(*line) : std::nullopt;
    // An unreadable stat file counts as a process that is gone. Its earlier reading goes too, so a
    // later one starts without usage.
    if (!stat) {
      known_.erase(pid);
      continue;
    }
    // Taken next to the CPU figure so that both describe the same moment, on a steady clock so
    // that changing the system time cannot distort the interval.
    const auto now = std::chrono::steady_clock::now();
    std::uint64_t nanoseconds =
        scheduled_nanoseconds(pid).value_or(stat->cpu_ticks * (1'000'000'000 / ticks_per_second_));

    Known next;
    next.start_ticks = stat->start_ticks;
    next.cpu_nanoseconds = nanoseconds;
    next.read_at = now;
    ProcessRecord& record = next.record;
    record.pid = pid;
    record.name = std::move(stat->name);
    record.executable = link_target(folder + "/exe");
    record.parent = stat->parent;
    record.start_time =
        boot_time_ + static_cast<std::int64_t>(stat->start_ticks / ticks_per_second_);
    record.cwd = link_target(folder + "/cwd");
    record.user = process_user(folder);
    const std::uint64_t since_boot = boot_clock_ticks(ticks_per_second_);
    // The comparison keeps the unsigned subtraction from wrapping when the start is not behind the
    // current tick.
    record.run_time =
        since_boot > stat->start_ticks ? (since_boot - stat->start_ticks) / ticks_per_second_ : 0;
    record.accumulated_cpu_time = nanoseconds / 1'000'000;

    // Usage needs an earlier reading of the same process; a reused pid starts afresh.
    auto before = known_.find(pid);
    if (before != known_.end() && before->second.start_ticks == stat->start_ticks) {
      const auto elapsed = std::chrono::duration<double, std::nano>(now - before->second.read_at);
      // A thread that ended takes its time with it, so the sum can shrink.
      const std::uint64_t used = nanoseconds > before->second.cpu_nanoseconds
                                     ? nanoseconds - before->second.cpu_nanoseconds
                                     : 0;
      // A share of one CPU, so threads running in parallel can pass 100: 3 s of CPU time within 2
      // s gives 150.
      if (elapsed.count() > 0) record.cpu_usage = static_cast<double>(used) / elapsed.count() * 100;
    }
    // Stored last, because this overwrites the earlier reading that the usage was worked out from.
    known_[pid] = std::move(next);
  }
}

void LinuxProcessInfo::refresh_all() {
  std::vector<std::uint32_t> running;
  std::error_code error;
  // Processes come and go while the folder is read: step with error codes, never throw.
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    // Only names made wholly of digits are processes; "self" or "meminfo" fail to parse and are
    // passed over.
    if (auto pid = read_decimal(entry->path().filename().native()); pid && *pid <= UINT32_MAX) {
      running.push_back(static_cast<std::uint32_t>(*pid));
    }
  }
  // The binary search below needs sorted pids.
  std::sort(running.begin(), running.end());
  // refresh looks only at the pids it is given, so entries of processes no longer listed have to
  // be removed here. One that ends after the listing is erased by refresh itself.
  std::erase_if(known_, [&](const auto& known) {
    return !std::binary_search(running.begin(), running.end(), known.first);
  });
  refresh(running);
}

std::vector<ProcessRecord> LinuxProcessInfo::processes() const {
  std::vector<ProcessRecord> records;
  for (const auto& [pid, known] : known_) records.push_back(known.record);
  return records;
}

// Answers from the last refresh without reading /proc; a pid that was not refreshed, or whose
// reading failed, gives none.
std::optional<ProcessRecord> LinuxProcessInfo::process(std::uint32_t pid) const {
  auto found = known_.find(pid);
  if (found == known_.end()) return std::nullopt;
  return found->second.record;
}

}  // namespace tarnwick::platform
