#include "src/persistence/run_marker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/window_shell/app_handle.hpp"
#include "src/persistence/file_system_port.hpp"
#include "src/persistence/small_file.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace tarnwick::persistence::marker {
namespace {

const std::string kMarkerName(kRunMarkerFileName);

std::error_code remove_marker(int folder) {
  if (::unlinkat(folder, kMarkerName.c_str(), 0) != 0) {
    return std::error_code(errno, std::generic_category());
  }
  return {};
}

}  // namespace

RunMarkerOutcome begin_run(const DomainDir& dir, std::string_view started_at) {
  RunMarkerOutcome outcome;
  struct stat info {};
  if (::fstatat(dir.folder(), kMarkerName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(info.st_mode)) {
      outcome.previous_run = PreviousRun::EndedAbnormally;
    } else {
      outcome.previous_run = PreviousRun::Unknown;
      outcome.errors.push_back(StorageError::file_invalid_data(
          kRunMarkerFileName, StorageOperation::Read,
          "the run marker path is occupied by something that is not a regular file"));
    }
  } else if (errno == ENOENT) {
    outcome.previous_run = PreviousRun::Clean;
  } else {
    outcome.previous_run = PreviousRun::Unknown;
    outcome.errors.push_back(StorageError::file(kRunMarkerFileName, StorageOperation::Read,
                                                std::error_code(errno, std::generic_category())));
  }

  support::Json marker = support::Json::object();
  marker["schemaVersion"] = 1;
  marker["startedAt"] = std::string(started_at);
  const std::string bytes = support::to_compact_json(marker);

  // The folder this run holds open: removed, it is not made again (see atomic_write).
  if (std::error_code ec = real_file_system().still_there(dir.folder())) {
    outcome.errors.push_back(StorageError::directory_removed(ec));
    return outcome;
  }
  (void)remove_marker(dir.folder());
  // A new file only: whatever still sits at the name (a folder, or a link planted after the
  // unlink) is never written through.
  if (std::error_code write_error =
          write_whole_file(dir.folder(), kMarkerName, bytes, PlainCreate::New)) {
    outcome.errors.push_back(
        StorageError::file(kRunMarkerFileName, StorageOperation::Write, write_error));
  }
  return outcome;
}

bool end_run(const DomainDir& dir) {
  std::error_code ec = remove_marker(dir.folder());
  return !ec || ec == std::errc::no_such_file_or_directory;
}

void end_run_for_app(const platform::window_shell::AppHandle& app) {
  auto path = app.app_data_dir();
  if (!path) return;
  // The folder the run checked and locked, whatever its path leads to now.
  if (std::optional<support::UniqueFd> held = app.app_data_dir_handle()) {
    (void)remove_marker(held->get());
    return;
  }
  (void)::unlink((*path / kRunMarkerFileName).c_str());
}

}  // namespace tarnwick::persistence::marker
