#pragma once
// The three global bindings of the system, in install order: their ids, the chord as
// shown, what they do, who owns them, the chord macOS would see and the window shell's
// hot-key value for the same keys. The table is fixed at build time; a binding is a plain
// value that carries its press handler only while it is being installed. Any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "src/shortcuts/mac_chord.hpp"

namespace tarnwick::shortcuts {

enum class ShortcutId { CaptureRegion, HudToggle, MostRecentScreenshot };

inline constexpr std::array<ShortcutId, 3> kShortcutIds = {
    ShortcutId::CaptureRegion, ShortcutId::HudToggle, ShortcutId::MostRecentScreenshot};

// "CaptureRegion", "HudToggle", "MostRecentScreenshot": also the report's row ids.
std::string_view shortcut_id_name(ShortcutId id);

// A hot key as the window shell's facility knows it: a set of modifiers and one key.
struct HotKey {
  enum Modifier : std::uint8_t { Control = 1, Alt = 2, Shift = 4, Command = 8 };

  std::uint8_t modifiers = 0;
  // The key's name as the facility writes it: "4", "P", "D".
  std::string key;

  bool operator==(const HotKey&) const = default;
  // The facility's text for it, modifiers in a fixed order: "Control+Alt+Command+D".
  std::string text() const;
};

// Called on every press of the chord, on the facility's thread; it must return at once.
using ShortcutHandler = std::function<void()>;

struct ShortcutBinding {
  ShortcutId id = ShortcutId::CaptureRegion;
  std::string chord;
  std::string purpose;
  std::string owner;
  MacChord mac_chord;
  HotKey hot_key;
  // Present only until installation hands it to the facility or drops it.
  ShortcutHandler handler;
};

// The binding of the table for `id`, without a handler.
ShortcutBinding story_binding(ShortcutId id);

}  // namespace tarnwick::shortcuts
