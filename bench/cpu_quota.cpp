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
  out << text << std::flush;
  if (!out) return fmt::format("{} refused {:?}: {}", file.string(), text, std::strerror(errno));
  return {};
}

struct Mount {
  std::string point;
  std::string type;
  std::string options;  // the super options: for cgroup v1 the controllers it carries
};

std::vector<Mount> cgroup_mounts() {
  std::vector<Mount> mounts;
  std::istringstream lines(read_file("/proc/self/mountinfo"));
  for (std::string line; std::getline(lines, line);) {
    // "id parent major:minor root point options [optional...] - type source super"
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash));
    std::string id, parent, device, root, point;
    head >> id >> parent >> device >> root >> point;
    std::istringstream tail(line.substr(dash + 3));
    Mount mount;
    std::string source;
    tail >> mount.type >> source >> mount.options;
    mount.point = point;
    if (mount.type == "cgroup" || mount.type == "cgroup2") mounts.push_back(mount);
  }
  return mounts;
}

bool has_word(const std::string& list, std::string_view word, char separator) {
  std::istringstream words(list);
  for (std::string item; std::getline(words, item, separator);) {
    while (!item.empty() && (item.back() == '\n' || item.back() == ' ')) item.pop_back();
    if (item == word) return true;
  }
  return false;
}

}  // namespace

support::Result<CpuQuota, std::string> CpuQuota::make(double cpus, std::string_view name) {
  if (::geteuid() != 0) return support::unexpected(std::string("only root can make a cgroup"));
  const long quota = std::lround(cpus * kPeriodMicros);
  const auto mounts = cgroup_mounts();
  // cgroup v2, when its hierarchy carries the cpu controller.
  for (const Mount& mount : mounts) {
    if (mount.type != "cgroup2") continue;
    const std::filesystem::path root = mount.point;
    if (!has_word(read_file(root / "cgroup.controllers"), "cpu", ' ')) continue;
    if (!has_word(read_file(root / "cgroup.subtree_control"), "cpu", ' ')) {
      if (auto refused = write_control(root / "cgroup.subtree_control", "+cpu"); !refused.empty())
        return support::unexpected(refused);
    }
    const auto folder = root / name;
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error) return support::unexpected(fmt::format("{}: {}", folder.string(), error.message()));
    CpuQuota made(root, folder, "cgroup v2 cpu.max");
    if (auto refused =
            write_control(folder / "cpu.max", fmt::format("{} {}", quota, kPeriodMicros));
        !refused.empty())
      return support::unexpected(refused);
    if (auto refused = write_control(folder / "cpu.weight", "10000"); !refused.empty())
      return support::unexpected(refused);
    return made;
  }
  // cgroup v1: the hierarchy mounted with the cpu controller.
  for (const Mount& mount : mounts) {
    if (mount.type != "cgroup" || !has_word(mount.options, "cpu", ',')) continue;
    const std::filesystem::path root = mount.point;
    const auto folder = root / name;
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error) return support::unexpected(fmt::format("{}: {}", folder.string(), error.message()));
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
  return support::unexpected(
      std::string("no cgroup hierarchy carries the cpu controller (neither cgroup v2 with cpu "
                  "in cgroup.controllers nor a cgroup v1 cpu mount)"));
}

CpuQuota::CpuQuota(CpuQuota&& other) noexcept
    : root_(std::move(other.root_)),
      folder_(std::move(other.folder_)),
      kind_(std::move(other.kind_)),
      joined_(other.joined_) {
  other.folder_.clear();
  other.joined_ = false;
}

CpuQuota::~CpuQuota() {
  if (folder_.empty()) return;
  if (joined_) leave();
  // Killed processes leave the group as they exit; give the last ones a moment.
  for (int i = 0; i < 100; ++i) {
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
  const long long micros = fields.contains("throttled_usec") ? fields["throttled_usec"]
                                                             : fields["throttled_time"] / 1000;
  return fmt::format("throttled in {} of {} periods, {:.1f} s in all", fields["nr_throttled"],
                     fields["nr_periods"], static_cast<double>(micros) / 1e6);
}

}  // namespace tarnwick::bench
