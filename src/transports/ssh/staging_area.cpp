/*
 * Accepts a folder name only as 32 lowercase hexadecimal characters, which rules out slashes, dots
 * and uppercase letters, and hashes an alias into its index key.
 */
#include "src/transports/ssh/staging_area.hpp"

#include <algorithm>

#include "src/transports/ssh/fnv1a.hpp"

namespace tarnwick::transports::ssh {

bool is_dir_name(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string host_key(std::string_view alias) { return fnv1a_64_hex(alias); }

}  // namespace tarnwick::transports::ssh
