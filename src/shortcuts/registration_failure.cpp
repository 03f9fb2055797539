/*
 * Words one failed binding for the user and for the log, from the reason it holds. The user's text
 * separates only a macOS reservation from the rest, since only then is the other holder known by
 * name; the log line tells all three reasons apart.
 */
#include "src/shortcuts/registration_failure.hpp"

#include <fmt/format.h>

namespace tarnwick::shortcuts {

FailureReport ShortcutRegistrationFailure::report() const {
  const std::string& chord = binding.chord;
  const std::string& purpose = binding.purpose;
  // A refusal by the facility and a chord held by another binding both give null here and share
  // the general text below. The facility's own error appears only in the log line.
  if (const auto* reserved = std::get_if<ReservedBySystem>(&reason)) {
    return {fmt::format("Tarnwick did not register {0}, the keyboard shortcut that {1}, because "
                        "macOS uses {0} for “{2}”. Pressing it runs the macOS shortcut instead.",
                        chord, purpose, reserved->name),
            fmt::format("To use {0} in Tarnwick, turn off “{1}” in System Settings > Keyboard > "
                        "Keyboard Shortcuts, then quit Tarnwick from the menu bar icon and start "
                        "it again.",
                        chord, reserved->name)};
  }
  return {fmt::format("Tarnwick could not register {0}, the keyboard shortcut that {1}, so "
                      "pressing it will do nothing in this session. Another app or macOS itself "
                      "is most likely already using that combination.",
                      chord, purpose),
          fmt::format("Find the app that is using {0} and quit it, then quit Tarnwick from the "
                      "menu bar icon and start it again.",
                      chord)};
}

std::string ShortcutRegistrationFailure::log_line() const {
  std::string why;
  if (const auto* refused = std::get_if<RegistrarRefused>(&reason)) {
    why = refused->error;
  } else if (const auto* reserved = std::get_if<ReservedBySystem>(&reason)) {
    why = fmt::format("reserved by macOS symbolic hot key {} ({})", reserved->id, reserved->name);
  } else {
    // This branch stands for whatever alternative is left, today HeldByAnotherBinding. A new
    // alternative would be logged with this text until it gets a branch of its own.
    why = "Tarnwick is already holding this combination for another binding";
  }
  return fmt::format("tarnwick: could not register the {} shortcut {} ({}, owned by {}): {}",
                     binding.chord, binding.purpose, shortcut_id_name(binding.id), binding.owner,
                     why);
}

}  // namespace tarnwick::shortcuts
