#include "support/read_regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/unique_fd.hpp"

namespace tarnwick::support {

Result<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                       std::size_t limit, RegularFileFlags flags) {
  auto os_error = [] { return unexpected(std::error_code(errno, std::generic_category())); };
  // The system would take the name only up to a NUL: another file than the one named.
  if (path.native().find('\0') != std::string::npos) {
    return unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer;
  // no controlling terminal is taken from a terminal device that carries the name.
  int open_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (flags.no_follow) open_flags |= O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), open_flags));
  if (!fd.valid()) return os_error();
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return os_error();
  if (!S_ISREG(status.st_mode) || (flags.single_link && status.st_nlink != 1)) {
    return unexpected(std::make_error_code(std::errc::not_supported));
  }

  off_t offset = 0;
  if (flags.tail && static_cast<std::uintmax_t>(status.st_size) > limit) {
    offset = status.st_size - static_cast<off_t>(limit);
  }
  std::string bytes;
  while (bytes.size() < limit) {
    std::size_t want = std::min<std::size_t>(limit - bytes.size(), 64 * 1024);
    std::size_t had = bytes.size();
    bytes.resize(had + want);
    ssize_t count = ::pread(fd.get(), bytes.data() + had, want, offset);
    if (count < 0) {
      if (errno == EINTR) {
        bytes.resize(had);
        continue;
      }
      return os_error();
    }
    bytes.resize(had + static_cast<std::size_t>(count));
    if (count == 0) break;
    offset += count;
  }
  return bytes;
}

}  // namespace tarnwick::support
