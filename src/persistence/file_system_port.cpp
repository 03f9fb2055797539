#include "src/persistence/file_system_port.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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

std::error_code FileSystemPort::rename_no_replace(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // A file system that cannot rename that way: a second link never replaces anything either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return {};
    const std::error_code unlinked = last_error();
    ::unlink(to.c_str());
    return unlinked;
  }
  if (errno == EEXIST) return last_error();
  // Nor links: look first, then rename.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return std::make_error_code(std::errc::file_exists);
  return rename(from, to);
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
