#pragma once
// Showing one of Drop Latest Screenshot's toasts through the core. Whether the core
// admits it (a more important toast may be showing) is the core's rule, not a failure;
// only a request that never reached the core is logged. A failure of the capture store or
// the system is told as the capture pipeline tells its own: it stands in the health list,
// and its notice takes the place of any toast still showing (a full capture list, say,
// while an earlier Drop's success notice is up).
//
// Threading: blocks the calling thread until the core answers.

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/notices/toasts.hpp"

namespace tarnwick::screenshot_drop {

void raise(const core::CoreHandle& core, core::ToastRequest toast);

// The toast's message and user action as a capture failure.
void raise_capture_failure(const core::CoreHandle& core, const core::ToastRequest& toast);

}  // namespace tarnwick::screenshot_drop
