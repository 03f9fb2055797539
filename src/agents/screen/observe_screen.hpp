#pragma once
// What one pane's screen says this pass: its normal form, its features and how long it
// has been unchanged, or the failed capture. Changes only the tracker it is given.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "src/agents/screen/features.hpp"
#include "src/agents/screen/idle_tracker.hpp"
#include "src/agents/screen/normalize.hpp"
#include "src/agents/screen/screen_probe.hpp"
#include "support/clock.hpp"

namespace tarnwick::agents {

struct ScreenSignal {
  struct Observed {
    std::optional<std::uint64_t> unchanged_for_ms;  // none on the pane's first observation
    ScreenText screen;
    ScreenFeatures features;
    bool operator==(const Observed&) const = default;
  };
  struct Unavailable {
    CaptureOutcome outcome;  // never a Screen
    bool operator==(const Unavailable&) const = default;
  };
  std::variant<Observed, Unavailable> value;

  bool operator==(const ScreenSignal&) const = default;
};

// A failed capture leaves the pane's history as it is.
ScreenSignal observe_screen(IdleTracker& tracker, const std::string& key, CaptureOutcome outcome,
                            support::MonotonicInstant now);

}  // namespace tarnwick::agents
