#include "src/persistence/file_system_port.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/write_all.hpp"

namespace tarnwick::persistence {
namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::error_code FileSystemPort::create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return ec;
}

support::Result<int, std::error_code> FileSystemPort::create_exclusive(
    const std::filesystem::path& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return support::unexpected(last_error());
  return fd;
}

std::error_code FileSystemPort::write_all(int fd, std::string_view bytes) {
  return support::write_all(fd, bytes);
}

std::error_code FileSystemPort::sync(int fd) {
  if (::fsync(fd) != 0) return last_error();
  return {};
}

std::error_code FileSystemPort::rename(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

void FileSystemPort::close(int fd) { ::close(fd); }

support::Result<int, std::error_code> FileSystemPort::open_directory(
    const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return support::unexpected(last_error());
  return fd;
}

std::error_code FileSystemPort::remove(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

FileSystemPort& real_file_system() {
  static FileSystemPort file_system;
  return file_system;
}

}  // namespace tarnwick::persistence
