#pragma once
// A CPU quota for the processes a benchmark puts in it: a control group of its own whose
// CPU time is capped at a share of one CPU, through cgroup v2's cpu.max or cgroup v1's
// cpu.cfs_quota_us, whichever hierarchy carries the cpu controller. Only root can make
// one; `make` says why it could not. Owned by one thread; destroying it moves this
// process back out if it joined, and removes the group once its processes are gone.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tarnwick::bench {

class CpuQuota {
 public:
  // A group named `name` under the cpu controller's root, capped at `cpus` (0.5 is half
  // of one CPU) per 100 ms period. Its weight against the machine's other processes is a
  // hundred times the default, so that it gets its whole quota on a machine busy with
  // other work too: what is measured is the quota, not the machine's other load.
  static support::Result<CpuQuota, std::string> make(double cpus, std::string_view name);

  CpuQuota(CpuQuota&& other) noexcept;
  CpuQuota& operator=(CpuQuota&&) = delete;
  CpuQuota(const CpuQuota&) = delete;
  CpuQuota& operator=(const CpuQuota&) = delete;
  ~CpuQuota();

  // Moves a process, with all its threads, into the group; what it starts later is born
  // there. False when the kernel refused.
  bool add(pid_t pid);
  // Moves this process in, or back out to the controller's root.
  bool join();
  bool leave();

  // "cgroup v2 cpu.max" or "cgroup v1 cpu.cfs_quota_us", and the group's folder.
  const std::string& kind() const { return kind_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The CPU time the group's processes were held back for want of quota, so far.
  std::string throttled() const;

 private:
  CpuQuota(std::filesystem::path root, std::filesystem::path folder, std::string kind)
      : root_(std::move(root)), folder_(std::move(folder)), kind_(std::move(kind)) {}

  std::filesystem::path root_;
  std::filesystem::path folder_;
  std::string kind_;
  bool joined_ = false;
};

}  // namespace tarnwick::bench
