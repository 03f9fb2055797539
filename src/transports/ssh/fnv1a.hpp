#pragma once
// The 64-bit FNV-1a digest, which names control sockets and host identities.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::transports::ssh {

class Fnv1a64 {
 public:
  void add(std::string_view bytes);
  std::uint64_t value() const { return value_; }
  // Sixteen lower-case hexadecimal digits, leading zeros kept.
  std::string hex() const;

 private:
  std::uint64_t value_ = 14695981039346656037ull;
};

// The digest of `bytes` as sixteen lower-case hexadecimal digits.
std::string fnv1a_64_hex(std::string_view bytes);

}  // namespace tarnwick::transports::ssh
