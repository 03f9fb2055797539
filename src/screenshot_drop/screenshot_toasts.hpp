#pragma once
// The toasts of Drop Latest Screenshot, and the two it lends to other modules (the
// generic refusal and the screenshot-cleanup failure). Each is priority 2 with no
// buttons; a refusal stays longer while a screen reader runs, a failure always does.
//
// Threading: any thread; each call reads the screen-reader flag once.

#include <string>

#include "core/actor/toasts.hpp"

namespace tarnwick::screenshot_drop {

core::ToastRequest drop_in_flight_toast();
core::ToastRequest no_screenshots_toast();
core::ToastRequest captures_unavailable_toast();
core::ToastRequest discovery_unavailable_toast();
core::ToastRequest spotlight_not_indexing_toast();
core::ToastRequest screenshot_cleanup_failure_toast();
core::ToastRequest screenshot_registration_lost_toast();
core::ToastRequest screenshot_reference_unavailable_toast();
// A refusal in the caller's two sentences.
core::ToastRequest refusal_toast(std::string message, std::string user_action);
// A failure in the caller's two sentences.
core::ToastRequest failure_toast(std::string message, std::string user_action);

}  // namespace tarnwick::screenshot_drop
