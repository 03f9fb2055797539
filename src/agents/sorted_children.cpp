/*
 * Lists a folder without throwing on a failed listing and sorts the paths, since directory
 * iteration promises no order.
 */
#include "src/agents/sorted_children.hpp"

#include <algorithm>

#include "support/path.hpp"
#include "support/text.hpp"

namespace tarnwick::agents {

std::vector<std::string> sorted_children(const std::filesystem::path& folder) {
  std::vector<std::string> children;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // A failure while advancing ends the loop, and the paths gathered so far are still sorted and
  // returned.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    std::string name = entries->path().filename().native();
    if (name.starts_with('.') || !support::is_valid_utf8(name)) continue;
    children.push_back(entries->path().native());
  }
  std::sort(children.begin(), children.end(), [](const std::string& a, const std::string& b) {
    return support::compare_paths(a, b) < 0;
  });
  return children;
}

}  // namespace tarnwick::agents
