/*
 * Turns the process environment into an ordered list of socket paths and checks whether anything
 * exists at them. The environment is read once into a plain value and the path rules work on that
 * value alone, so a test can feed them any environment. A usable override replaces both default
 * paths instead of being tried before them.
 */
#include "src/transports/cmux/socket_environment.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/text.hpp"

namespace tarnwick::transports::cmux {
namespace {

std::optional<std::string> unicode_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !support::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

SocketEnvironment socket_environment() {
  return SocketEnvironment{unicode_variable("CMUX_SOCKET_PATH"), unicode_variable("HOME"),
                           static_cast<std::uint32_t>(::geteuid())};
}

std::vector<std::string> socket_candidates(const SocketEnvironment& environment) {
  if (environment.socket_override) {
    const std::string_view trimmed = support::trim_white_space(*environment.socket_override);
    if (!trimmed.empty()) return {std::string(trimmed)};
  }
  std::vector<std::string> candidates;
  if (environment.home) {
    candidates.push_back(
        (std::filesystem::path(*environment.home) / ".local/state/cmux/cmux.sock").string());
  }
  candidates.emplace_back("/tmp/cmux.sock");
  return candidates;
}

bool candidate_present(const SocketEnvironment& environment) {
  for (const std::string& candidate : socket_candidates(environment)) {
    struct stat status {};
    // lstat reports on the link itself, so a dangling symbolic link counts as present; the file's
    // type is not checked.
    if (::lstat(candidate.c_str(), &status) == 0) return true;
  }
  return false;
}

}  // namespace tarnwick::transports::cmux
