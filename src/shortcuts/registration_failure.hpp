#pragma once
// A global binding that could not be registered, and why: the facility refused it (with
// its own text), the same hot key is already held, or macOS reserves the chord. It
// knows the two sentences shown to the user and its diagnostic line. Plain value; any
// thread.

#include <cstdint>
#include <string>
#include <variant>

#include "src/shortcuts/shortcut_binding.hpp"

namespace tarnwick::shortcuts {

struct RegistrarRefused {
  std::string error;
  bool operator==(const RegistrarRefused&) const = default;
};
struct HeldByAnotherBinding {
  bool operator==(const HeldByAnotherBinding&) const = default;
};
struct ReservedBySystem {
  std::uint32_t id = 0;
  std::string name;
  bool operator==(const ReservedBySystem&) const = default;
};

using RegistrationFailureReason =
    std::variant<RegistrarRefused, HeldByAnotherBinding, ReservedBySystem>;

struct FailureReport {
  std::string message;
  std::string user_action;
};

struct ShortcutRegistrationFailure {
  // Without its handler.
  ShortcutBinding binding;
  RegistrationFailureReason reason;

  FailureReport report() const;
  // "tarnwick: could not register the ⌥⌘4 shortcut ... : {reason}"
  std::string log_line() const;
};

}  // namespace tarnwick::shortcuts
