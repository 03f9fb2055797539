#pragma once
// Test helper: where the kernel's cpu controller is mounted, cgroup v2's unified hierarchy
// when it carries the controller, else the cgroup v1 hierarchy mounted with it, and the
// group of this process there. Read from /proc/self/mountinfo and /proc/self/cgroup.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::whole_drop {

struct CpuController {
  std::filesystem::path root;  // the hierarchy's mount point
  bool unified = false;        // cgroup v2 (cpu.max), else v1 (cpu.cfs_quota_us)
  // This process's group, relative to the root ("/" for the root itself).
  std::string own_group;
};

std::optional<CpuController> find_cpu_controller();

// Whether a cgroup list (cgroup.controllers, cgroup.subtree_control, a v1 mount's options)
// names `word`, its items separated by `separator`.
bool lists_word(const std::string& list, std::string_view word, char separator);

}  // namespace tarnwick::whole_drop
