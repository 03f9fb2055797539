#pragma once
// The SHA-256 digest of some bytes: raw, and as the system writes digests, 64 lower-case
// hexadecimal digits. Pure functions, safe on any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::support {

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace tarnwick::support
