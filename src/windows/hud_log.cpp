#include "src/windows/hud_log.hpp"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "support/fatal.hpp"

namespace tarnwick::windows::hud_window {
namespace {

constexpr std::string_view kPrefix = "[hud-window] ";

}  // namespace

void log(std::string_view text) {
  std::string line(kPrefix);
  line += text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  // One write, so that lines from different threads never interleave.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void warn(std::string_view text) { support::diag(text, kPrefix); }

}  // namespace tarnwick::windows::hud_window
