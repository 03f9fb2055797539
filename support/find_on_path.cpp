/*
 * Walks the list from left to right and returns the first match, so earlier folders win.
 */
#include "support/find_on_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::support {

std::optional<std::string> find_on_path(std::string_view path_list, std::string_view name) {
  while (true) {
    auto end = path_list.find(':');
    // Without a further colon `end` is npos and `substr` takes the whole rest, so the last folder
    // is tried too.
    std::string_view folder = path_list.substr(0, end);
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate = std::string(folder) + "/" + std::string(name);
      struct stat info {};
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (end == std::string_view::npos) return std::nullopt;
    path_list.remove_prefix(end + 1);
  }
}

}  // namespace tarnwick::support
