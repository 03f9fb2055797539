/*
 * Turns one capture into a signal: a screen is normalised, searched for features and timed by the
 * tracker, any other outcome is passed on.
 */
#include "src/agents/screen/observe_screen.hpp"

namespace tarnwick::agents {

ScreenSignal observe_screen(IdleTracker& tracker, const std::string& key, CaptureOutcome outcome,
                            support::MonotonicInstant now) {
  auto* captured = std::get_if<CaptureOutcome::Screen>(&outcome.value);
  if (captured == nullptr) return {ScreenSignal::Unavailable{std::move(outcome)}};
  ScreenText screen = normalize_bytes(captured->bytes);
  ScreenFeatures features = extract_features(screen.text);
  auto unchanged = tracker.unchanged_for_ms(key, screen.text, now);
  // The move comes last because both calls above read screen.text.
  return {ScreenSignal::Observed{unchanged, std::move(screen), features}};
}

}  // namespace tarnwick::agents
