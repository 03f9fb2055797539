/*
 * Keeps the table of known hot keys and the state built from one reading. known() sorts once and
 * the search relies on that order, so its first match has the lowest id. An unknown state yields
 * an empty span, so a search finds nothing, just as in a known but empty list; only is_known()
 * tells the two apart.
 */
#include "src/shortcuts/reserved_state.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::shortcuts {
namespace {

constexpr std::uint32_t kShiftCommand = kShiftFlag | kCommandFlag;
constexpr std::uint32_t kControlShiftCommand = kControlFlag | kShiftFlag | kCommandFlag;

// Rows without a chord only lend their name to an observed entry and are never assumed. The array
// size must follow the rows: a smaller one does not compile, and a larger one adds blank entries
// with id 0.
constexpr std::array<KnownHotKey, 17> kKnownHotKeys = {{
    {28, "Save picture of screen as a file", MacChord{kShiftCommand, 20}},
    {29, "Copy picture of screen to the clipboard", MacChord{kControlShiftCommand, 20}},
    {30, "Save picture of selected area as a file", MacChord{kShiftCommand, 21}},
    {31, "Copy picture of selected area to the clipboard", MacChord{kControlShiftCommand, 21}},
    {52, "Turn Dock hiding on/off", MacChord{kOptionFlag | kCommandFlag, 2}},
    {118, "Switch to Desktop 1", std::nullopt},
    {119, "Switch to Desktop 2", std::nullopt},
    {120, "Switch to Desktop 3", std::nullopt},
    {121, "Switch to Desktop 4", std::nullopt},
    {122, "Switch to Desktop 5", std::nullopt},
    {123, "Switch to Desktop 6", std::nullopt},
    {124, "Switch to Desktop 7", std::nullopt},
    {125, "Switch to Desktop 8", std::nullopt},
    {126, "Switch to Desktop 9", std::nullopt},
    {181, "Save picture of the Touch Bar as a file", std::nullopt},
    {182, "Copy picture of the Touch Bar to the clipboard", std::nullopt},
    {184, "Screenshot and recording options", MacChord{kShiftCommand, 23}},
}};

}  // namespace

ReservedState ReservedState::known(std::vector<ReservedChord> chords) {
  std::stable_sort(chords.begin(), chords.end(),
                   [](const ReservedChord& a, const ReservedChord& b) { return a.id < b.id; });
  ReservedState state;
  state.chords_ = std::move(chords);
  return state;
}

// The span points into this state, so it must not outlive it.
std::span<const ReservedChord> ReservedState::chords() const {
  if (!chords_) return {};
  return *chords_;
}

const ReservedChord* ReservedState::first_same(const MacChord& chord) const {
  for (const ReservedChord& reserved : chords()) {
    if (is_same_chord(reserved.chord, chord)) return &reserved;
  }
  return nullptr;
}

std::span<const KnownHotKey> known_hot_keys() { return kKnownHotKeys; }

std::string hot_key_name(std::uint32_t id) {
  for (const KnownHotKey& known : kKnownHotKeys) {
    if (known.id == id) return std::string(known.name);
  }
  return "a macOS keyboard shortcut";
}

}  // namespace tarnwick::shortcuts
