/*
 * Copies a descriptor to another while cutting the bytes into lines of bounded length. `line` and
 * `truncated` outlive a single read, so a line may span chunks. The step runs on the calling
 * thread and its view points into a reused buffer, so a step that keeps the bytes must copy them.
 */
#include "src/diagnostic_log/pump.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "support/write_all.hpp"

namespace tarnwick::diagnostic_log {
namespace {

constexpr std::size_t kReadBytes = 8 * 1024;

}  // namespace

void pump(support::UniqueFd source, int echo, const LineStep& step) {
  std::string line;
  line.reserve(kLineBufferBytes);
  bool truncated = false;
  char chunk[kReadBytes];
  while (true) {
    const ssize_t got = ::read(source.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view bytes(chunk, static_cast<std::size_t>(got));
    support::write_all(echo, bytes);
    while (!bytes.empty()) {
      const std::size_t feed = bytes.find('\n');
      const std::string_view part = bytes.substr(0, feed);
      const std::size_t room = kLineBufferBytes - line.size();
      line.append(part.substr(0, std::min(room, part.size())));
      // Stays set over later chunks of the same line, where `room` is 0 and nothing more is
      // appended.
      if (part.size() > room) truncated = true;
      if (feed == std::string_view::npos) break;
      step(line, truncated);
      line.clear();
      truncated = false;
      bytes.remove_prefix(feed + 1);
    }
  }
  if (!line.empty()) step(line, truncated);
}

}  // namespace tarnwick::diagnostic_log
