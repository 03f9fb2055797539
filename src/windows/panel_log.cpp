/*
 * Joins prefix and text into one line, turns embedded line breaks into spaces, and writes it
 * unbuffered, resuming after partial writes and giving up silently on failure.
 */
#include "src/windows/panel_log.hpp"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace tarnwick::windows {

void stdout_line(std::string_view prefix, std::string_view text) {
  std::string line(prefix);
  line += text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace tarnwick::windows
