/*
 * Holds the fixed table of global bindings and turns ids and hot keys into text. story_binding
 * writes the same keys in two forms, a macOS chord and the window shell's hot key, and both must
 * change together: installation checks the first against macOS's reserved chords and registers the
 * second.
 */
#include "src/shortcuts/shortcut_binding.hpp"

namespace tarnwick::shortcuts {

std::string_view shortcut_id_name(ShortcutId id) {
  switch (id) {
    case ShortcutId::CaptureRegion:
      return "CaptureRegion";
    case ShortcutId::HudToggle:
      return "HudToggle";
    case ShortcutId::MostRecentScreenshot:
      return "MostRecentScreenshot";
  }
  return "CaptureRegion";
}

// Tests the modifiers in a fixed order, so equal hot keys give equal text: Alt | Command is 2 + 8
// = 10, and with "P" it gives "Alt+Command+P".
std::string HotKey::text() const {
  std::string text;
  const auto add = [&](Modifier modifier, std::string_view name) {
    if ((modifiers & modifier) != 0) text.append(name).push_back('+');
  };
  add(Control, "Control");
  add(Alt, "Alt");
  add(Shift, "Shift");
  add(Command, "Command");
  return text + key;
}

ShortcutBinding story_binding(ShortcutId id) {
  constexpr std::uint32_t option_command = kOptionFlag | kCommandFlag;
  switch (id) {
    case ShortcutId::CaptureRegion:
      return {id,
              "⌥⌘4",
              "starts a region capture",
              "Story 1.8 (region capture)",
              {option_command, 21},
              {HotKey::Alt | HotKey::Command, "4"},
              {}};
    case ShortcutId::HudToggle:
      return {id,
              "⌥⌘P",
              "opens the session HUD",
              "Story 2.14 (browse-mode HUD)",
              {option_command, 35},
              {HotKey::Alt | HotKey::Command, "P"},
              {}};
    case ShortcutId::MostRecentScreenshot:
      return {id,
              "⌃⌥⌘D",
              "drops the most recent screenshot",
              "Story 2.13 (recent screenshot drop)",
              {kControlFlag | option_command, 2},
              {HotKey::Control | HotKey::Alt | HotKey::Command, "D"},
              {}};
  }
  // Reached for a value outside the enum; the nested call returns from its first case, so the
  // recursion ends.
  return story_binding(ShortcutId::CaptureRegion);
}

}  // namespace tarnwick::shortcuts
