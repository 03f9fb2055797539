#include "src/screenshot_drop/raise.hpp"

#include "support/fatal.hpp"

namespace tarnwick::screenshot_drop {

void raise(const core::CoreHandle& core, core::ToastRequest toast) {
  if (!core.show_toast(std::move(toast)).has_value()) {
    support::diag("the screenshot drop's refusal toast could not be dispatched");
  }
}

}  // namespace tarnwick::screenshot_drop
