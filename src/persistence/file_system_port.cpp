/*
 * Carries out the file steps as POSIX calls relative to an open folder descriptor, so they stay in
 * that folder even after it is renamed. A failure comes back as an error_code, mostly taken from
 * errno, and success as an empty one. Descriptors from create_exclusive and open_directory belong
 * to the caller, who gives them back through close.
 */
#include "src/persistence/file_system_port.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/write_all.hpp"

namespace tarnwick::persistence {
namespace {

// Call it straight after the failed call, before another one can change errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::error_code FileSystemPort::still_there(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return last_error();
  // A removed folder keeps its handle but no name: no link counts it any more.
  if (info.st_nlink == 0) return std::make_error_code(std::errc::no_such_file_or_directory);
  return {};
}

support::Result<int, std::error_code> FileSystemPort::create_exclusive(int folder,
                                                                       const std::string& name,
                                                                       mode_t mode) {
  // O_EXCL refuses a name that exists, even as a dangling link, so an existing file is never
  // opened or truncated.
  int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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

std::error_code FileSystemPort::rename(int folder, const std::string& from, const std::string& to) {
  // An existing target is replaced in one step: a reader finds the old file or the new one.
  if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) return last_error();
  return {};
}

std::error_code FileSystemPort::rename_no_replace(int folder, const std::string& from,
                                                  const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only these two codes lead to the fallbacks; others, such as EEXIST, are the final answer.
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // A file system that cannot rename that way: a second link never replaces anything either.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
    // For a moment both names lead to the same file. If the old one cannot be removed, the new one
    // is taken back.
    if (::unlinkat(folder, from.c_str(), 0) == 0) return {};
    // Saved first, because the next unlinkat may overwrite errno.
    const std::error_code unlinked = last_error();
    ::unlinkat(folder, to.c_str(), 0);
    return unlinked;
  }
  if (errno == EEXIST) return last_error();
  // Nor links: look first, then rename.
  struct stat info {};
  // Links are not followed, so even a dangling one counts as a taken name.
  if (::fstatat(folder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::make_error_code(std::errc::file_exists);
  }
  return rename(folder, from, to);
}

void FileSystemPort::close(int fd) { ::close(fd); }

support::Result<int, std::error_code> FileSystemPort::open_directory(int folder) {
  // The qualified name skips virtual dispatch: a subclass that overrides still_there does not
  // change this check.
  if (std::error_code gone = FileSystemPort::still_there(folder)) {
    return support::unexpected(gone);
  }
  int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return support::unexpected(last_error());
  return fd;
}

std::error_code FileSystemPort::remove(int folder, const std::string& name) {
  if (::unlinkat(folder, name.c_str(), 0) != 0) return last_error();
  return {};
}

FileSystemPort& real_file_system() {
  static FileSystemPort file_system;
  return file_system;
}

}  // namespace tarnwick::persistence
