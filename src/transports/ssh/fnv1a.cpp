/*
 * Folds bytes into a running 64-bit value, so several add calls in a row give the same digest as
 * one call with the joined bytes.
 */
#include "src/transports/ssh/fnv1a.hpp"

namespace tarnwick::transports::ssh {

void Fnv1a64::add(std::string_view bytes) {
  // Unsigned bytes matter: a negative char would be sign-extended and flip the upper bits too.
  for (unsigned char byte : bytes) {
    value_ ^= byte;
    value_ *= 1099511628211ull;
  }
}

std::string Fnv1a64::hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  std::uint64_t rest = value_;
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[rest & 0xf];
    rest >>= 4;
  }
  return text;
}

std::string fnv1a_64_hex(std::string_view bytes) {
  Fnv1a64 digest;
  digest.add(bytes);
  return digest.hex();
}

}  // namespace tarnwick::transports::ssh
