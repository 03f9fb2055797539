/*
 * Hashes bytes with OpenSSL's one-shot SHA256 into a fixed array, which the hexadecimal form
 * passes on to lower_hex.
 */
#include "support/sha256.hpp"

#include <openssl/sha.h>

#include <array>
#include <cstdint>

#include "support/hex.hpp"

namespace tarnwick::support {

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes) {
  // SHA256 writes this many bytes through a bare pointer, so the array size must match.
  static_assert(SHA256_DIGEST_LENGTH == 32);
  std::array<std::uint8_t, 32> digest{};
  ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

std::string sha256_hex(std::string_view bytes) { return lower_hex(sha256_digest(bytes)); }

}  // namespace tarnwick::support
