#pragma once
// Random bytes from the system's entropy source, for the names of staged files.

#include <cstdint>
#include <functional>
#include <span>

namespace tarnwick::transports::ssh {

// Fills `bytes`; false when the source failed (then nothing drawn may be used).
using RandomSource = std::function<bool(std::span<std::uint8_t> bytes)>;

// getentropy, at most 256 bytes per call, until the buffer is full.
bool os_random(std::span<std::uint8_t> bytes);

}  // namespace tarnwick::transports::ssh
