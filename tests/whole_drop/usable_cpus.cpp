#include "tests/whole_drop/usable_cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace tarnwick::whole_drop {
namespace {

// The CPUs a group's quota allows per period, none when it sets no quota: cgroup v2's
// cpu.max holds "QUOTA PERIOD" or "max PERIOD"; cgroup v1 has cpu.cfs_quota_us (-1 for
// none) and cpu.cfs_period_us.
std::optional<double> quota_of(const std::filesystem::path& group, bool unified) {
  double quota = 0;
  double period = 0;
  if (unified) {
    std::ifstream in(group / "cpu.max");
    std::string limit;
    if (!(in >> limit >> period) || !(std::istringstream(limit) >> quota)) return std::nullopt;
  } else {
    std::ifstream quota_in(group / "cpu.cfs_quota_us");
    std::ifstream period_in(group / "cpu.cfs_period_us");
    if (!(quota_in >> quota) || !(period_in >> period)) return std::nullopt;
  }
  if (quota <= 0 || period <= 0) return std::nullopt;
  return quota / period;
}

}  // namespace

std::size_t usable_cpu_count(std::size_t affinity, const std::optional<CpuController>& controller) {
  double usable = static_cast<double>(std::max<std::size_t>(affinity, 1));
  if (controller) {
    // The process's own group and each group above it, up to the hierarchy's root.
    std::string relative = controller->own_group;
    relative.erase(0, relative.find_first_not_of('/'));
    std::filesystem::path group = controller->root;
    std::vector<std::filesystem::path> groups = {group};
    for (const auto& part : std::filesystem::path(relative)) groups.push_back(group /= part);
    for (const auto& each : groups) {
      if (auto quota = quota_of(each, controller->unified)) usable = std::min(usable, *quota);
    }
  }
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(usable)));
}

std::size_t usable_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const std::size_t affinity =
      ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 1;
  return usable_cpu_count(affinity, find_cpu_controller());
}

}  // namespace tarnwick::whole_drop
