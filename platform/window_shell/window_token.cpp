/*
 * Makes window tokens by hex-encoding 16 bytes from getrandom, and compares two tokens without
 * stopping at the first difference.
 */
#include "platform/window_shell/window_token.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "support/fatal.hpp"

namespace tarnwick::platform::window_shell {

std::string new_window_token() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  // A call may be interrupted or return fewer bytes than asked, so each round resumes at filled.
  while (filled < sizeof bytes) {
    ssize_t count = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (count < 0) {
      if (errno == EINTR) continue;
      support::fatal("no random bytes for a window token");
    }
    filled += static_cast<std::size_t>(count);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  for (unsigned char byte : bytes) {
    // High half first: byte 0x3f becomes "3f".
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0xf]);
  }
  return token;
}

bool tokens_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // OR keeps every differing bit, so a later match cannot clear an earlier mismatch.
    difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace tarnwick::platform::window_shell
