/*
 * Fills the buffer piece by piece, because getentropy fails when asked for more than 256 bytes:
 * 600 bytes take calls of 256, 256 and 88.
 */
#include "support/os_random.hpp"

#include <unistd.h>

#include <algorithm>

namespace tarnwick::support {

bool os_random(std::span<std::uint8_t> bytes) {
  constexpr std::size_t kMaxPerCall = 256;
  while (!bytes.empty()) {
    std::size_t take = std::min(bytes.size(), kMaxPerCall);
    if (::getentropy(bytes.data(), take) != 0) return false;
    bytes = bytes.subspan(take);
  }
  return true;
}

}  // namespace tarnwick::support
