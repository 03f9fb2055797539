/*
 * Finds the disk that start() files each look under, from the injected function or a cached mount
 * table.
 */
#include "src/capture_store/outside_looks.hpp"

namespace tarnwick::capture_store {

std::string OutsideLooks::disk_of(const std::string& path) {
  if (disk_of_) return disk_of_(path);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mounts_mutex_);
  // mounts_read_ is empty until the first call here, which therefore always reads the table.
  if (!mounts_read_ || now - *mounts_read_ > std::chrono::seconds(1)) {
    mounts_ = platform::MountPoints::of_this_process();
    mounts_read_ = now;
  }
  return mounts_.holding(path);
}

}  // namespace tarnwick::capture_store
