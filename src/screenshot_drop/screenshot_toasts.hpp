#pragma once
// The toasts of Drop Latest Screenshot, and the two it lends to other modules (the
// generic refusal and the screenshot-cleanup failure). Each is priority 2 with no
// buttons. A refusal stays longer while a screen reader runs (`screen_reader`, as
// `capture::pipeline::screen_reader_active` reads it); a failure always does.
//
// Threading: pure functions.

#include <string>

#include "core/actor/notices/toasts.hpp"
#include "src/persistence/data_folder_refusal.hpp"

namespace tarnwick::screenshot_drop {

core::ToastRequest drop_in_flight_toast(bool screen_reader);
core::ToastRequest no_screenshots_toast(bool screen_reader);
core::ToastRequest captures_unavailable_toast();
core::ToastRequest captures_without_data_folder_toast(const persistence::DataFolderRefusal& why);
core::ToastRequest discovery_unavailable_toast(bool screen_reader);
core::ToastRequest spotlight_not_indexing_toast(bool screen_reader);
// Linux: the pictures folder, where screenshots are looked for, cannot be named.
core::ToastRequest no_pictures_folder_toast(bool screen_reader);
core::ToastRequest screenshot_cleanup_failure_toast();
core::ToastRequest screenshot_registration_lost_toast(bool screen_reader);
core::ToastRequest screenshot_reference_unavailable_toast(bool screen_reader);
// A refusal in the caller's two sentences.
core::ToastRequest refusal_toast(std::string message, std::string user_action, bool screen_reader);
// A failure in the caller's two sentences.
core::ToastRequest failure_toast(std::string message, std::string user_action);

}  // namespace tarnwick::screenshot_drop
