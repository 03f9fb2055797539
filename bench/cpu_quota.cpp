/*
 * Limits the CPU time of a group of processes through a Linux cgroup, on either the v2 or the v1
 * hierarchy. Making a quota creates a folder under the controller's root and writes the limits
 * into its control files; processes then enter the group when their ids are written to
 * cgroup.procs. The object owns the folder and removes it when destroyed, moving its own process
 * out first if it had joined. The kernel's throttling counters can be read while the folder
 * exists.
 */
#include "bench/cpu_quota.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/whole_drop/cpu_controller.hpp"

namespace tarnwick::bench {
namespace {

constexpr long kPeriodMicros = 100'000;

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `text` to a control file in one write; the kernel's refusal as text, or empty.
std::string write_control(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file);
  if (!out) return fmt::format("{} cannot be opened: {}", file.string(), std::strerror(errno));
  // The flush makes the kernel's answer arrive before the check below; buffered text would
  // otherwise be refused only when the stream closes.
  out << text << std::flush;
  if (!out) return fmt::format("{} refused {:?}: {}", file.string(), text, std::strerror(errno));
  return {};
}

}  // namespace

support::Result<CpuQuota, std::string> CpuQuota::make(double cpus, std::string_view name) {
  if (::geteuid() != 0) return support::unexpected(std::string("only root can make a cgroup"));
  // The quota is CPU time per period, so 1.5 CPUs give 150000 microseconds in each 100000.
  const long quota = std::lround(cpus * kPeriodMicros);
  const auto controller = whole_drop::find_cpu_controller();
  if (!controller) {
    return support::unexpected(
        std::string("no cgroup hierarchy carries the cpu controller (neither cgroup v2 with cpu "
                    "in cgroup.controllers nor a cgroup v1 cpu mount)"));
  }
  const std::filesystem::path root = controller->root;
  // In v2 a child group has cpu control files only if its parent lists cpu in
  // cgroup.subtree_control, so this must come before the folder is made.
  if (controller->unified &&
      !whole_drop::lists_word(read_file(root / "cgroup.subtree_control"), "cpu", ' ')) {
    if (auto refused = write_control(root / "cgroup.subtree_control", "+cpu"); !refused.empty())
      return support::unexpected(refused);
  }
  const auto folder = root / name;
  std::error_code error;
  // A folder that already exists is no error and is used again.
  std::filesystem::create_directory(folder, error);
  if (error) return support::unexpected(fmt::format("{}: {}", folder.string(), error.message()));
  if (controller->unified) {
    // The object takes the folder before the first write, so each early return below removes it
    // through the destructor.
    CpuQuota made(root, folder, "cgroup v2 cpu.max");
    if (auto refused =
            write_control(folder / "cpu.max", fmt::format("{} {}", quota, kPeriodMicros));
        !refused.empty())
      return support::unexpected(refused);
    // 10000 is 100 times the v2 default weight of 100, as 102400 is 100 times the v1 default of
    // 1024 shares.
    if (auto refused = write_control(folder / "cpu.weight", "10000"); !refused.empty())
      return support::unexpected(refused);
    return made;
  }
  CpuQuota made(root, folder, "cgroup v1 cpu.cfs_quota_us");
  if (auto refused = write_control(folder / "cpu.cfs_period_us", std::to_string(kPeriodMicros));
      !refused.empty())
    return support::unexpected(refused);
  if (auto refused = write_control(folder / "cpu.cfs_quota_us", std::to_string(quota));
      !refused.empty())
    return support::unexpected(refused);
  if (auto refused = write_control(folder / "cpu.shares", "102400"); !refused.empty())
    return support::unexpected(refused);
  return made;
}

CpuQuota::CpuQuota(CpuQuota&& other) noexcept
    : root_(std::move(other.root_)),
      folder_(std::move(other.folder_)),
      kind_(std::move(other.kind_)),
      joined_(other.joined_) {
  // A moved-from path has no guaranteed content, so it is cleared; the empty folder tells the
  // destructor that there is nothing to remove.
  other.folder_.clear();
  other.joined_ = false;
}

CpuQuota::~CpuQuota() {
  if (folder_.empty()) return;
  // A cgroup with a process in it cannot be removed, so this one has to leave first.
  if (joined_) leave();
  // Killed processes leave the group as they exit; give the last ones a moment.
  for (int i = 0; i < 100; ++i) {
    // Up to 100 tries with 20 ms between them wait about 2 seconds in all.
    if (::rmdir(folder_.c_str()) == 0 || errno == ENOENT) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool CpuQuota::add(pid_t pid) {
  return write_control(folder_ / "cgroup.procs", std::to_string(pid)).empty();
}

bool CpuQuota::join() {
  joined_ = add(::getpid());
  return joined_;
}

// Moves the process to the root group. The flag stays set on failure, so the destructor tries
// again.
bool CpuQuota::leave() {
  const bool left = write_control(root_ / "cgroup.procs", std::to_string(::getpid())).empty();
  if (left) joined_ = false;
  return left;
}

std::string CpuQuota::throttled() const {
  std::map<std::string, long long> fields;
  std::istringstream lines(read_file(folder_ / "cpu.stat"));
  std::string key;
  long long value = 0;
  while (lines >> key >> value) fields[key] = value;
  // v2 counts microseconds and v1 nanoseconds, so 2500000000 in throttled_time becomes 2500000 and
  // prints as 2.5 s. Missing fields read as 0.
  const long long micros = fields.contains("throttled_usec") ? fields["throttled_usec"]
                                                             : fields["throttled_time"] / 1000;
  return fmt::format("throttled in {} of {} periods, {:.1f} s in all", fields["nr_throttled"],
                     fields["nr_periods"], static_cast<double>(micros) / 1e6);
}

}  // namespace tarnwick::bench
