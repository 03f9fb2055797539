#pragma once
// The result of one native permission probe, and how the system's answers map to it:
// an Apple Events consent status (0, -1744, -1743, -600, anything else kept as Failed)
// or a yes/no answer of the Accessibility and event-posting checks.

#include <cstdint>
#include <string>

namespace tarnwick::permissions::terminal_tcc {

struct TccInspection {
  enum class Kind { Granted, NeedsConsentOrDenied, Denied, TargetNotRunning, Failed };

  Kind kind = Kind::Failed;
  std::int32_t status = 0;  // the native status, for Failed

  static TccInspection from_apple_events(std::int32_t status);
  static TccInspection from_answer(bool granted);

  // "Granted", "NeedsConsentOrDenied", "Denied", "TargetNotRunning", "Failed(-1)".
  std::string debug() const;
  bool operator==(const TccInspection&) const = default;
};

// One probe's result with the native status it came from (0 for the yes/no checks).
struct TccAnswer {
  TccInspection inspection;
  std::int32_t status = 0;
  bool operator==(const TccAnswer&) const = default;
};

}  // namespace tarnwick::permissions::terminal_tcc
