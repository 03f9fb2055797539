#include "support/sha256.hpp"

#include <openssl/sha.h>

#include <array>
#include <cstdint>

#include "support/hex.hpp"

namespace tarnwick::support {

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return lower_hex(digest);
}

}  // namespace tarnwick::support
