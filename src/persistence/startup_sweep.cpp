#include "src/persistence/startup_sweep.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "src/persistence/atomic_write.hpp"

namespace tarnwick::persistence::sweep {
namespace {

support::WallInstant modification_time(const struct stat& info) {
  auto since_epoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return support::WallInstant(
      std::chrono::duration_cast<support::WallInstant::duration>(since_epoch));
}

}  // namespace

support::Result<SweepReport, StorageError> sweep_temp_files(const DomainDir& dir) {
  SweepReport report;
  // The folder this run holds open; one that was removed lists nothing.
  const int listed = ::openat(dir.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
  if (listing == nullptr) {
    const std::error_code error(errno, std::generic_category());
    if (listed >= 0) ::close(listed);
    return support::unexpected(StorageError::directory(error));
  }
  int dir_fd = ::dirfd(listing);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) ++report.failed;  // the rest of the listing cannot be read
      break;
    }
    std::string_view name(entry->d_name, std::strlen(entry->d_name));
    if (!name.starts_with(kTempFilePrefix)) continue;

    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since the listing was renamed into place by its writer.
      if (errno != ENOENT) ++report.failed;
      continue;
    }
    if (!S_ISREG(info.st_mode)) continue;
    if (modification_time(info) >= dir.sweep_cutoff()) continue;  // a writer of this run

    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) {
      ++report.removed;
    } else if (errno != ENOENT) {
      ++report.failed;
    }
  }
  ::closedir(listing);
  return report;
}

}  // namespace tarnwick::persistence::sweep
