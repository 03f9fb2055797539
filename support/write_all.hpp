#pragma once
// Writing a whole byte string to a descriptor. Any thread.

#include <string_view>

namespace tarnwick::support {

// Writes every byte, retrying interrupted and partial writes; false on any other error
// (some bytes may have been written).
bool write_all(int fd, std::string_view bytes);

}  // namespace tarnwick::support
