/*
 * Reads and writes whole files with plain system calls, relative to an open folder descriptor, and
 * returns each failure as an error code.
 */
#include "src/persistence/small_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/write_all.hpp"

namespace tarnwick::persistence {
namespace {

std::error_code errno_code() { return std::error_code(errno, std::generic_category()); }

}  // namespace

support::Result<std::string, std::error_code> read_whole_file(int folder, const std::string& name) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return support::unexpected(errno_code());
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before the close, which may overwrite errno.
      std::error_code ec = errno_code();
      ::close(fd);
      return support::unexpected(ec);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::error_code write_whole_file(int folder, const std::string& name, std::string_view bytes,
                                 PlainCreate create) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  // With O_EXCL the open fails if anything holds the name, even a dangling link; with O_TRUNC the
  // old content is gone before the first byte is written.
  flags |= create == PlainCreate::New ? O_EXCL : O_TRUNC;
  int fd = ::openat(folder, name.c_str(), flags, 0666);
  if (fd < 0) return errno_code();
  if (std::error_code ec = support::write_all(fd, bytes)) {
    ::close(fd);
    return ec;
  }
  // Some write errors surface only at close, so its result counts too.
  if (::close(fd) != 0) return errno_code();
  return {};
}

}  // namespace tarnwick::persistence
