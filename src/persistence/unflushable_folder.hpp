#pragma once
// Test helper: the real file system, except that flushing a folder fails, as on a disk
// that takes writes but fails to flush a directory. Every rename into place has gone
// through when that fails. One thread at a time.

#include <system_error>

#include "src/persistence/file_system_port.hpp"

namespace tarnwick::persistence::testing {

class UnflushableFolder : public FileSystemPort {
 public:
  support::Result<int, std::error_code> open_directory(int folder) override {
    auto fd = FileSystemPort::open_directory(folder);
    if (fd) folder_fd_ = *fd;
    return fd;
  }
  std::error_code sync(int fd) override {
    if (fd == folder_fd_) return std::make_error_code(std::errc::io_error);
    return FileSystemPort::sync(fd);
  }

 private:
  int folder_fd_ = -1;
};

}  // namespace tarnwick::persistence::testing
