#pragma once
// The handle on the data directory, shared by everything that reads or writes documents
// there, with its swept gate: writers that run outside the storage worker wait on the
// gate until the start-up sweep of stray temporary files is over. The directory is held
// open for the whole run and every document is read and written through it, so that the
// run stays in the folder it opened (the one whose lock it holds) even when its path later
// leads elsewhere: a folder renamed away and replaced never gets the run's documents.

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/persistence/storage_error.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::platform::window_shell {
class AppHandle;
}  // namespace tarnwick::platform::window_shell

namespace tarnwick::persistence {

// A path inside the data directory: a document's path or a backup copy's path.
struct DomainPath {
  std::filesystem::path inner;

  bool operator==(const DomainPath&) const = default;
};

// The wall-clock instant taken when this process started (read from the coarse clock,
// which file time stamps never run behind).
support::WallInstant process_start_instant();

class DomainDir {
 public:
  // Asks the window shell for the data directory and returns the handle with the gate
  // closed: on the folder the shell holds open (the one it checked and locked), else on
  // the folder of that path, created with its missing parents (mode 0777 before the
  // umask). The shell's error when it cannot say is a PathResolver error.
  static support::Result<std::shared_ptr<DomainDir>, StorageError> resolve(
      const platform::window_shell::AppHandle& app);
  // The same for an explicit folder. `sweep_cutoff` is the instant before which a stray
  // temporary file must have been last modified for the start-up sweep to remove it.
  static support::Result<std::shared_ptr<DomainDir>, StorageError> open(
      std::filesystem::path path, support::WallInstant sweep_cutoff = process_start_instant());

  // `folder`: the directory opened at `path`; an invalid one fails every read and write.
  DomainDir(std::filesystem::path path, support::UniqueFd folder, support::WallInstant sweep_cutoff)
      : path_(std::move(path)), folder_(std::move(folder)), sweep_cutoff_(sweep_cutoff) {}
  DomainDir(const DomainDir&) = delete;
  DomainDir& operator=(const DomainDir&) = delete;

  // Where the folder was when it was opened: what the user is told.
  const std::filesystem::path& path() const { return path_; }
  // The open folder, for the *at calls that read and write in it.
  int folder() const { return folder_.get(); }
  support::WallInstant sweep_cutoff() const { return sweep_cutoff_; }

  // The data directory joined with `file_name`, as told to the user.
  DomainPath file_path(std::string_view file_name) const;

  // Opens the gate for good and wakes every waiter.
  void mark_swept();
  // Blocks until the gate is open; returns at once when it already is.
  void wait_until_swept();
  // The same, unless `stop` is requested first; false then.
  bool wait_until_swept(std::stop_token stop);
  bool is_swept() const;

  // Whether the folder this run opened was removed since (it keeps its handle but no name):
  // nothing written there is kept, and the run does not make it again.
  bool removed() const;

 private:
  std::filesystem::path path_;
  support::UniqueFd folder_;
  support::WallInstant sweep_cutoff_;
  mutable std::mutex mutex_;
  std::condition_variable_any swept_changed_;
  bool swept_ = false;
};

}  // namespace tarnwick::persistence
