#pragma once
// What a native terminal adapter (cmux) reports about its own abilities with a scan or
// a probe. Each field is one byte; the capability rules give them their meaning.

#include <cstdint>

namespace tarnwick::core {

struct NativeAdapterFacts {
  std::uint8_t identity = 0;  // 0 uncertain, 2 unsupported terminal, any other value known
  std::uint8_t ready = 0;
  std::uint8_t can_paste = 0;
  std::uint8_t can_enter = 0;
  std::uint8_t can_read_back = 0;
  std::uint8_t can_focus = 0;

  bool operator==(const NativeAdapterFacts&) const = default;
};

}  // namespace tarnwick::core
