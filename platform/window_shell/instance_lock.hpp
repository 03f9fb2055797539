#pragma once
// An exclusive flock on a named file, held by one process for as long as it runs: the
// way a Tarnwick tells that a folder is in use by a live instance. The holder may record
// a short text in the file (where later launches reach it); a launch that finds the lock
// taken reads that text. A lock whose holder ended is free again at once, whether or not
// the holder removed its file. Move-only; owned by one thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::platform::window_shell {

class InstanceLock {
 public:
  // Another process holds the lock; `recorded` is what its holder has written in the
  // file so far (possibly nothing yet).
  struct Busy {
    std::string recorded;
  };
  using Taken = std::variant<InstanceLock, Busy>;

  // Opens the file named by `path`'s last component in the folder open at `folder` (made
  // 0600 when missing, never through a symbolic link, close-on-exec) and takes its lock
  // without waiting; `path` is where the file is, as told. The folder is the one opened,
  // whatever its path leads to later. The error is the system's: the folder is gone
  // (no_such_file_or_directory), the file cannot be made or locked.
  static support::Result<Taken, std::error_code> take(int folder,
                                                      const std::filesystem::path& path);

  // Replaces what the file holds.
  support::Result<void, std::error_code> record(std::string_view text);

  InstanceLock(InstanceLock&&) = default;
  InstanceLock& operator=(InstanceLock&&) = delete;
  // Removes the file while still holding it, then lets the lock go: a launch that opened
  // the old file meanwhile finds it gone and opens a new one.
  ~InstanceLock();

  const std::filesystem::path& path() const { return path_; }

 private:
  InstanceLock(support::UniqueFd folder, std::filesystem::path path, support::UniqueFd fd)
      : folder_(std::move(folder)), path_(std::move(path)), fd_(std::move(fd)) {}

  support::UniqueFd folder_;
  std::filesystem::path path_;
  support::UniqueFd fd_;
};

}  // namespace tarnwick::platform::window_shell
