#pragma once
// The file-system calls the atomic write and the setting aside of a document make, behind
// an interface so that tests can make any single step fail. The real implementation is
// plain POSIX.

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "support/result.hpp"

namespace tarnwick::persistence {

class FileSystemPort {
 public:
  virtual ~FileSystemPort() = default;

  // Creates the folder and its missing parents (mode 0777 before the umask).
  virtual std::error_code create_directories(const std::filesystem::path& path);
  // Opens a new file for reading and writing; fails with EEXIST when the name is taken.
  virtual support::Result<int, std::error_code> create_exclusive(const std::filesystem::path& path,
                                                                 mode_t mode);
  virtual std::error_code write_all(int fd, std::string_view bytes);
  virtual std::error_code sync(int fd);
  virtual std::error_code rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to);
  // Renames unless `to` exists, which gives EEXIST: nothing is ever replaced.
  virtual std::error_code rename_no_replace(const std::filesystem::path& from,
                                            const std::filesystem::path& to);
  virtual void close(int fd);
  virtual support::Result<int, std::error_code> open_directory(const std::filesystem::path& path);
  virtual std::error_code remove(const std::filesystem::path& path);
};

// The process's real file system.
FileSystemPort& real_file_system();

}  // namespace tarnwick::persistence
