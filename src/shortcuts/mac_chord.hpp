#pragma once
// A chord as macOS stores it in its symbolic hot-key list: modifier flags in the NSEvent
// bit layout and a virtual key code. Two chords are the same when their key codes match
// and their flags agree on shift, control, option, command and function; caps lock, the
// numeric-pad bit and every other bit say nothing about which keys are held. A plain
// value; any thread.

#include <cstdint>

namespace tarnwick::shortcuts {

inline constexpr std::uint32_t kShiftFlag = 1u << 17;
inline constexpr std::uint32_t kControlFlag = 1u << 18;
inline constexpr std::uint32_t kOptionFlag = 1u << 19;
inline constexpr std::uint32_t kCommandFlag = 1u << 20;
inline constexpr std::uint32_t kFunctionFlag = 1u << 23;
// The bits that decide whether two chords are the same: 0x9E0000.
inline constexpr std::uint32_t kChordFlagMask =
    kShiftFlag | kControlFlag | kOptionFlag | kCommandFlag | kFunctionFlag;
// Key codes run to 0xFFFE; 0xFFFF is macOS's "no key".
inline constexpr std::uint32_t kMaxKeyCode = 0xFFFE;

struct MacChord {
  std::uint32_t flags = 0;
  std::uint16_t key_code = 0;

  bool operator==(const MacChord&) const = default;
};

inline bool is_same_chord(const MacChord& a, const MacChord& b) {
  return a.key_code == b.key_code && (a.flags & kChordFlagMask) == (b.flags & kChordFlagMask);
}

}  // namespace tarnwick::shortcuts
