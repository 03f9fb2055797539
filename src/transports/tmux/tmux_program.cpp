/*
 * Finds the tmux executable and builds the argument list that goes with it. resolved_tmux_program
 * runs find_tmux_program with the PATH of its first call and keeps the result, so a later change
 * of PATH has no effect in this process. tmux_arguments is independent of that search.
 */
#include "src/transports/tmux/tmux_program.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "support/text.hpp"

namespace tarnwick::transports::tmux {
namespace {

// A regular file (links followed) with at least one execute bit, named in valid UTF-8.
bool is_executable_file(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0 && support::is_valid_utf8(path);
}

}  // namespace

std::string find_tmux_program(std::optional<std::string_view> path_variable) {
  if (path_variable) {
    std::string_view rest = *path_variable;
    while (true) {
      // For "/a::/b" the folders are "/a", an empty one that is skipped, and "/b". With no colon
      // left, substr takes the whole rest.
      auto colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      // An empty entry would name the working directory; it is not searched.
      if (!folder.empty()) {
        std::string candidate = std::string(folder) + "/tmux";
        if (is_executable_file(candidate)) return candidate;
      }
      // Tested after the search, so that the last folder, which has no colon behind it, is still
      // tried.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  static constexpr std::array<const char*, 3> kFixedPlaces = {
      "/opt/homebrew/bin/tmux", "/usr/local/bin/tmux", "/usr/bin/tmux"};
  for (const char* place : kFixedPlaces) {
    if (is_executable_file(place)) return place;
  }
  return "tmux";
}

std::shared_ptr<const std::string> resolved_tmux_program() {
  static std::once_flag once;
  static std::shared_ptr<const std::string> program;
  // Concurrent first callers wait here until one of them has stored the program, so none returns a
  // null pointer.
  std::call_once(once, [] {
    const char* path = std::getenv("PATH");
    program = std::make_shared<const std::string>(
        find_tmux_program(path ? std::optional<std::string_view>(path) : std::nullopt));
  });
  return program;
}

std::vector<std::string> tmux_arguments(std::string_view socket_path,
                                        const std::vector<std::string>& command) {
  // The options must precede the command, since tmux reads what follows the command name as that
  // command's arguments.
  std::vector<std::string> args = {"-f", "/dev/null", "-S", std::string(socket_path)};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

}  // namespace tarnwick::transports::tmux
