#pragma once
// The file-system calls the atomic write and the setting aside of a document make, behind
// an interface so that tests can make any single step fail. Names are taken in the data
// folder held open (`folder`), never through a link in their last component. The real
// implementation is plain POSIX.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>

#include "support/result.hpp"

namespace tarnwick::persistence {

class FileSystemPort {
 public:
  virtual ~FileSystemPort() = default;

  // Fails with no_such_file_or_directory when the folder was removed: nothing written in
  // it could be found again.
  virtual std::error_code still_there(int folder);
  // Opens a new file for reading and writing; fails with EEXIST when the name is taken.
  virtual support::Result<int, std::error_code> create_exclusive(int folder,
                                                                 const std::string& name,
                                                                 mode_t mode);
  virtual std::error_code write_all(int fd, std::string_view bytes);
  virtual std::error_code sync(int fd);
  virtual std::error_code rename(int folder, const std::string& from, const std::string& to);
  // Renames unless `to` exists, which gives EEXIST: nothing is ever replaced.
  virtual std::error_code rename_no_replace(int folder, const std::string& from,
                                            const std::string& to);
  virtual void close(int fd);
  // Opens the folder once more, to flush it; fails as still_there does.
  virtual support::Result<int, std::error_code> open_directory(int folder);
  virtual std::error_code remove(int folder, const std::string& name);
};

// The process's real file system.
FileSystemPort& real_file_system();

}  // namespace tarnwick::persistence
