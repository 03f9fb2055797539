#pragma once
// The SHA-256 digest of some bytes, as the system writes digests: 64 lower-case
// hexadecimal digits. A pure function, safe on any thread.

#include <string>
#include <string_view>

namespace tarnwick::support {

std::string sha256_hex(std::string_view bytes);

}  // namespace tarnwick::support
