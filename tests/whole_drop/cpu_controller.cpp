/*
 * Finds the cpu controller in two steps: the mount table gives the candidate hierarchies, then the
 * process's own cgroup list gives its group in the one chosen. A v2 mount counts only if its
 * cgroup.controllers file lists cpu, while a v1 mount is judged by its super options. The proc
 * files are read afresh on each call.
 */
#include "tests/whole_drop/cpu_controller.hpp"

#include <fstream>
#include <sstream>
#include <vector>

namespace tarnwick::whole_drop {
namespace {

// A file that cannot be opened reads as an empty string, so it ends in no mounts, no match or the
// group "/" and never in an error.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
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

// This process's group in the hierarchy whose line in /proc/self/cgroup ("id:controllers:
// path") names `controller` ("" for the v2 line, whose controller list is empty).
std::string own_group(std::string_view controller) {
  std::istringstream lines(read_file("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find(':');
    // Only the first two colons split the line, so a path may hold colons itself. For
    // "4:cpu,cpuacct:/docker/x" the list is "cpu,cpuacct" and the group "/docker/x".
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool wanted =
        controller.empty() ? controllers.empty() : lists_word(controllers, controller, ',');
    if (wanted) return line.substr(second + 1);
  }
  return "/";
}

}  // namespace

bool lists_word(const std::string& list, std::string_view word, char separator) {
  std::istringstream words(list);
  for (std::string item; std::getline(words, item, separator);) {
    while (!item.empty() && (item.back() == '\n' || item.back() == ' ')) item.pop_back();
    // Whole items are compared, so "cpuset" does not pass for "cpu".
    if (item == word) return true;
  }
  return false;
}

std::optional<CpuController> find_cpu_controller() {
  const auto mounts = cgroup_mounts();
  for (const Mount& mount : mounts) {
    if (mount.type == "cgroup2" &&
        lists_word(read_file(std::filesystem::path(mount.point) / "cgroup.controllers"), "cpu", ' ')) {
      return CpuController{mount.point, true, own_group("")};
    }
  }
  // Reached also when a v2 hierarchy is mounted without cpu, as on hosts that mix both versions.
  for (const Mount& mount : mounts) {
    if (mount.type == "cgroup" && lists_word(mount.options, "cpu", ',')) {
      return CpuController{mount.point, false, own_group("cpu")};
    }
  }
  return std::nullopt;
}

}  // namespace tarnwick::whole_drop
