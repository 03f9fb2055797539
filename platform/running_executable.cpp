#include "platform/running_executable.hpp"

#include <unistd.h>

#include <climits>

namespace tarnwick::platform {

std::optional<std::string> running_executable_path() {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // A result that fills the buffer may have been cut short.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(length));
  return path;
}

}  // namespace tarnwick::platform
