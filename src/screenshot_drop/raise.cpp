/*
 * Passes a toast to the core, either whole or reduced to a capture degradation, and writes a
 * diagnostic when the call returns no value.
 */
#include "src/screenshot_drop/raise.hpp"

#include "core/actor/notices/health_entries.hpp"
#include "support/fatal.hpp"

namespace tarnwick::screenshot_drop {

void raise(const core::CoreHandle& core, core::ToastRequest toast) {
  if (!core.show_toast(std::move(toast)).has_value()) {
    support::diag("the screenshot drop's refusal toast could not be dispatched");
  }
}

// Outcome, priority and dwell are left behind: the degradation carries just the two texts.
void raise_capture_failure(const core::CoreHandle& core, const core::ToastRequest& toast) {
  if (!core.report_platform_degraded(core::PlatformDegradation{
          core::PlatformDegradation::Kind::Capture, toast.message, toast.user_action})) {
    support::diag("the screenshot drop's failure could not be reported: " + toast.message);
  }
}

}  // namespace tarnwick::screenshot_drop
