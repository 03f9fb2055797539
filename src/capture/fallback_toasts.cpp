/*
 * Builds the toast requests of the copy-path fallback as plain values, without sending them. The
 * completion toast is the base: whether the copy worked decides outcome, priority and message,
 * while the subject decides the wording and whether buttons are attached. The manual handoff
 * starts from the copied form of that toast and overwrites what differs. The toast for an
 * unavailable capture is built on its own, since no path was copied.
 */
#include "src/capture/fallback_toasts.hpp"

#include <string>
#include <vector>

namespace tarnwick::capture::pipeline {

namespace {

std::vector<core::ToastAction> capture_buttons(const std::string& capture_id) {
  return {core::ToastAction::for_kind({core::ToastActionKind::CopyCapturePath{capture_id}}),
          core::ToastAction::for_kind({core::ToastActionKind::RevealCaptureInFinder{capture_id}})};
}

}  // namespace

core::ToastRequest fallback_completion_toast(FallbackSubject subject, bool copied,
                                             const std::string& capture_id, bool screen_reader) {
  core::ToastRequest toast;
  toast.long_dwell = screen_reader;
  toast.outcome = copied ? core::ToastOutcome::Success : core::ToastOutcome::Failure;
  toast.priority = copied ? 1 : 0;
  // A capture keeps the same hint and both buttons even when the copy failed, so a failure still
  // offers another way to the file. The screenshot branch leaves `actions` as default-constructed.
  if (subject == FallbackSubject::Capture) {
    toast.message = copied ? "Capture path copied."
                           : "Tarnwick saved the capture, but could not copy its path.";
    toast.user_action = "Use Copy path or Reveal in Finder to access the capture.";
    toast.actions = capture_buttons(capture_id);
  } else {
    toast.message =
        copied ? "Screenshot path copied." : "Tarnwick could not copy the screenshot's path.";
    toast.user_action = copied ? "Paste the path where you need the screenshot."
                               : "Try Drop Latest Screenshot again.";
  }
  return toast;
}

core::ToastRequest terminal_manual_handoff_toast(FallbackSubject subject,
                                                 const std::string& capture_id, bool screen_reader,
                                                 std::string_view terminal) {
  // Passing true fixes the message to the "path copied" text, so call this only once the path is
  // on the clipboard. Message and dwell are kept from here; the fields below are replaced.
  core::ToastRequest toast = fallback_completion_toast(subject, true, capture_id, screen_reader);
  toast.user_action =
      "Switch to the selected " + std::string(terminal) + " and press Command-V to paste the path.";
  // Assigned, not appended: this drops the two buttons a capture's completion toast carries.
  toast.actions = {core::ToastAction::for_kind({core::ToastActionKind::DismissToast{}})};
  toast.outcome = core::ToastOutcome::ActionRequired;
  toast.priority = 1;
  return toast;
}

core::ToastRequest failed_show_capture_unavailable_toast(bool screen_reader) {
  core::ToastRequest toast;
  toast.message = "Tarnwick could not finish this capture after the HUD failed to open.";
  toast.user_action = "Try the capture again; Tarnwick did not copy an unavailable file path.";
  toast.long_dwell = screen_reader;
  toast.outcome = core::ToastOutcome::Failure;
  toast.priority = 0;
  return toast;
}

}  // namespace tarnwick::capture::pipeline
