/*
 * Lists what clashes with a chord, at most one reserved entry before the matches from the caller's
 * list; empty means none was found.
 */
#include "src/shortcuts/conflict.hpp"

namespace tarnwick::shortcuts {

std::vector<Conflict> conflicts_for(const MacChord& chord, std::span<const MacChord> others,
                                    const ReservedState& reserved) {
  std::vector<Conflict> conflicts;
  if (const ReservedChord* same = reserved.first_same(chord)) {
    conflicts.emplace_back(ReservedConflict{*same});
  }
  for (std::size_t index = 0; index < others.size(); ++index) {
    // A list that contains the chord itself yields its own index too.
    if (is_same_chord(chord, others[index])) conflicts.emplace_back(OtherChordConflict{index});
  }
  return conflicts;
}

}  // namespace tarnwick::shortcuts
