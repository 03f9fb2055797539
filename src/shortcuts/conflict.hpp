#pragma once
// What else answers to a chord: a hot key macOS reserves, or another chord of a list the
// caller gives (by its position there). Plain values; any thread.

#include <cstddef>
#include <span>
#include <variant>
#include <vector>

#include "src/shortcuts/reserved_state.hpp"

namespace tarnwick::shortcuts {

struct ReservedConflict {
  ReservedChord reserved;
  bool operator==(const ReservedConflict&) const = default;
};

struct OtherChordConflict {
  std::size_t index = 0;
  bool operator==(const OtherChordConflict&) const = default;
};

using Conflict = std::variant<ReservedConflict, OtherChordConflict>;

// First the earliest reserved hot key (in id order) on the same chord, when the state is
// known; then every chord of `others` that is the same chord, in their order.
std::vector<Conflict> conflicts_for(const MacChord& chord, std::span<const MacChord> others,
                                    const ReservedState& reserved);

}  // namespace tarnwick::shortcuts
