/*
 * Finds or creates the data directory, keeps one descriptor on it, and holds back writers that
 * wait on the gate. Both ways in, through the shell or from an explicit path, end in a DomainDir
 * with its gate closed. The gate is one flag under a mutex: mark_swept sets it and nothing clears
 * it, so a waiter without a stop token blocks until some thread calls mark_swept.
 */
#include "src/persistence/domain_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::persistence {
namespace {

support::WallInstant coarse_wall_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // Both parts are summed before the cast to the clock's own unit: 5 s and 250000000 ns make
  // 5250000000 ns.
  auto since_epoch = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  return support::WallInstant(
      std::chrono::duration_cast<support::WallInstant::duration>(since_epoch));
}

// Taken while the program loads, before any writer can run.
[[maybe_unused]] const support::WallInstant kTakenAtLoad = process_start_instant();

}  // namespace

support::WallInstant process_start_instant() {
  // A local static is initialised once even when threads race here, so later calls give the
  // instant taken at load.
  static const support::WallInstant start = coarse_wall_now();
  return start;
}

support::Result<std::shared_ptr<DomainDir>, StorageError> DomainDir::resolve(
    const platform::window_shell::AppHandle& app) {
  auto path = app.app_data_dir();
  if (!path) return support::unexpected(StorageError::path_resolver(path.error()));
  // The shell's own descriptor comes first: opening the path again could reach another folder if
  // it was replaced meanwhile.
  if (std::optional<support::UniqueFd> held = app.app_data_dir_handle()) {
    if (!held->valid()) {
      return support::unexpected(
          StorageError::directory(std::error_code(errno, std::generic_category())));
    }
    return std::make_shared<DomainDir>(std::move(path).value(), std::move(*held),
                                       process_start_instant());
  }
  return open(std::move(path).value());
}

support::Result<std::shared_ptr<DomainDir>, StorageError> DomainDir::open(
    std::filesystem::path path, support::WallInstant sweep_cutoff) {
  std::error_code ec;
  // A directory that already exists is no error here; a regular file in the way is.
  std::filesystem::create_directories(path, ec);
  if (ec) return support::unexpected(StorageError::directory(ec));
  support::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) {
    return support::unexpected(
        StorageError::directory(std::error_code(errno, std::generic_category())));
  }
  return std::make_shared<DomainDir>(std::move(path), std::move(folder), sweep_cutoff);
}

DomainPath DomainDir::file_path(std::string_view file_name) const {
  return DomainPath{path_ / file_name};
}

void DomainDir::mark_swept() {
  {
    std::lock_guard lock(mutex_);
    swept_ = true;
  }
  // The flag changed under the lock, so no waiter can miss it between its check and its sleep.
  swept_changed_.notify_all();
}

void DomainDir::wait_until_swept() {
  std::unique_lock lock(mutex_);
  swept_changed_.wait(lock, [this] { return swept_; });
}

bool DomainDir::wait_until_swept(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // The answer is the flag itself, so an open gate gives true even when a stop was already
  // requested.
  return swept_changed_.wait(lock, stop, [this] { return swept_; });
}

bool DomainDir::is_swept() const {
  std::lock_guard lock(mutex_);
  return swept_;
}

bool DomainDir::removed() const {
  struct stat info {};
  return ::fstat(folder_.get(), &info) != 0 || info.st_nlink == 0;
}

}  // namespace tarnwick::persistence
