/*
 * Sends the bytes through repeated write(2) calls, dropping the accepted prefix from the view
 * after each, until none remain or one fails.
 */
#include "support/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace tarnwick::support {

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // Interrupted with nothing accepted, so the view still holds the right bytes.
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace tarnwick::support
