#pragma once
// Writing a whole byte string to a descriptor. Any thread.

#include <string_view>
#include <system_error>

namespace tarnwick::support {

// Writes every byte, retrying interrupted and partial writes; the error of the first
// other failure (some bytes may have been written), none on success.
std::error_code write_all(int fd, std::string_view bytes);

}  // namespace tarnwick::support
