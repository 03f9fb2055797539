/*
 * Trades two directory entries through one renameat2 call; relative paths resolve against the
 * working directory, and a failure becomes a text with both paths and the reason taken from errno.
 */
#include "platform/exchange_folders.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::platform {

support::Result<void, std::string> exchange_folders(const std::filesystem::path& first,
                                                    const std::filesystem::path& second) {
  if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
    return support::unexpected("cannot exchange " + first.string() + " and " + second.string() +
                               ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace tarnwick::platform
