#pragma once
// Connection sharing: the private folder "cm" in the cache folder that holds the
// control sockets of the connection masters, and the control socket path of an alias.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tarnwick::transports::ssh {

// The longest control socket path used; a longer one would not fit a socket address.
inline constexpr std::size_t kMaxControlPathBytes = 86;

// Makes "cm" inside `cache_dir` (creating the cache folder and its parents first) and
// makes sure it is a directory of ours with permission bits 0700, tightening wider bits.
// The folder's path, or the text of what went wrong.
support::Result<std::string, std::string> ensure_cm_dir(const std::string& cache_dir);

// The cm folder decision taken once at start-up: no cache folder gives none silently; a
// cm folder that cannot be used gives none and the line "connection sharing
// unavailable".
std::optional<std::string> decide_cm_dir(const std::optional<std::string>& cache_dir);

// The alias's control socket: the cm folder joined with the FNV-1a digest of the alias.
// None without a cm folder, or when the path would be longer than 86 bytes or hold
// anything but ASCII letters, digits, "-", ".", "/" and "_".
std::optional<std::string> control_for(const std::optional<std::string>& cm_dir,
                                       std::string_view alias);

}  // namespace tarnwick::transports::ssh
