#pragma once
// Showing one of Drop Latest Screenshot's toasts through the core. Whether the core
// admits it (a more important toast may be showing) is the core's rule, not a failure;
// only a request that never reached the core is logged.
//
// Threading: blocks the calling thread until the core answers.

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/notices/toasts.hpp"

namespace tarnwick::screenshot_drop {

void raise(const core::CoreHandle& core, core::ToastRequest toast);

}  // namespace tarnwick::screenshot_drop
