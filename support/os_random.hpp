#pragma once
// Random bytes from the system's entropy source, and the seam through which code that
// draws random names takes them, so that tests can force collisions. Any thread.

#include <cstdint>
#include <functional>
#include <span>

namespace tarnwick::support {

// Fills `bytes`; false when the source failed (then nothing drawn may be used).
using RandomSource = std::function<bool(std::span<std::uint8_t> bytes)>;

// getentropy, at most 256 bytes per call, until the buffer is full.
bool os_random(std::span<std::uint8_t> bytes);

}  // namespace tarnwick::support
