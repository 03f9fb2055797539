#pragma once
// The toasts of the copy-path fallback: what the user is told when a capture or a
// screenshot could not be shown in the HUD and its path went to the clipboard instead
// (or could not), when the path waits to be pasted by hand into a terminal, and when a
// capture could not be finished at all. Every one stays longer while a screen reader
// runs (`screen_reader`).
//
// Threading: pure functions.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/actor/notices/toasts.hpp"

namespace tarnwick::capture {

// What the fallback delivers; it only selects the wording.
enum class FallbackSubject : std::uint8_t { Capture, Screenshot };

namespace pipeline {

// Success (priority 1) when the path was copied, else a failure (priority 0). A capture
// offers Copy path and Reveal in Finder for `capture_id`; a screenshot offers nothing.
core::ToastRequest fallback_completion_toast(FallbackSubject subject, bool copied,
                                             const std::string& capture_id, bool screen_reader);

// The copied toast of the subject, asking the user to paste into `terminal` (the
// terminal application's display name); only a dismiss button; action required.
core::ToastRequest terminal_manual_handoff_toast(FallbackSubject subject,
                                                 const std::string& capture_id, bool screen_reader,
                                                 std::string_view terminal);

// The HUD failed to open and the capture can no longer be found: nothing was copied.
core::ToastRequest failed_show_capture_unavailable_toast(bool screen_reader);

}  // namespace pipeline
}  // namespace tarnwick::capture
