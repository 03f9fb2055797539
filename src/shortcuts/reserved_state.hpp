#pragma once
// The chords macOS keeps for itself (its symbolic hot keys), as far as they could be read:
// either known, a list sorted by hot-key id, or unknown when the list could not be read.
// Unknown carries no reason on purpose: every way of failing to read means the same
// thing to the user, "we cannot tell". Plain values; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/shortcuts/mac_chord.hpp"

namespace tarnwick::shortcuts {

enum class ReservedSource {
  Observed,        // read from the user's hot-key list
  AssumedDefault,  // absent from the list, so on as macOS ships it
};

struct ReservedChord {
  std::uint32_t id = 0;
  std::string name;
  MacChord chord;
  ReservedSource source = ReservedSource::Observed;

  bool operator==(const ReservedChord&) const = default;
};

class ReservedState {
 public:
  static ReservedState unknown() { return ReservedState(); }
  // Sorts by id; chords with the same id keep their order.
  static ReservedState known(std::vector<ReservedChord> chords);

  bool is_known() const { return chords_.has_value(); }
  // Empty when unknown.
  std::span<const ReservedChord> chords() const;
  // The first reserved chord, in id order, that is the same chord as `chord`.
  const ReservedChord* first_same(const MacChord& chord) const;

 private:
  ReservedState() = default;
  std::optional<std::vector<ReservedChord>> chords_;
};

// A symbolic hot key macOS names, with the chord it is on by default (if any).
struct KnownHotKey {
  std::uint32_t id;
  std::string_view name;
  std::optional<MacChord> default_chord;
};

std::span<const KnownHotKey> known_hot_keys();
// The known name of a hot key, or "a macOS keyboard shortcut".
std::string hot_key_name(std::uint32_t id);

}  // namespace tarnwick::shortcuts
