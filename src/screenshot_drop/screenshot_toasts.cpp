/*
 * Builds the toast requests that tell the user why a screenshot drop did not go through. Each
 * wording passes through the refusal or the failure builder, and both end in one helper that fills
 * in the fields. Nothing is shown from here: the caller receives the request by value and has to
 * raise it.
 */
#include "src/screenshot_drop/screenshot_toasts.hpp"

namespace tarnwick::screenshot_drop {
namespace {

// The one place where the fields are set, so the toasts differ just in their texts, outcome and
// dwell.
core::ToastRequest screenshot_toast(std::string message, std::string user_action,
                                    core::ToastOutcome outcome, bool long_dwell) {
  core::ToastRequest toast;
  toast.message = std::move(message);
  toast.user_action = std::move(user_action);
  toast.outcome = outcome;
  toast.long_dwell = long_dwell;
  // Refusals and failures share this priority, so the outcome does not change how they rank
  // against each other.
  toast.priority = 2;
  return toast;
}

}  // namespace

// The screen-reader flag becomes the dwell: with a reader active the toast stays long, otherwise
// it gets the ordinary time.
core::ToastRequest refusal_toast(std::string message, std::string user_action, bool screen_reader) {
  return screenshot_toast(std::move(message), std::move(user_action), core::ToastOutcome::Refusal,
                          screen_reader);
}

// A failure leaves the user something to restart for: it stays as long as it can.
core::ToastRequest failure_toast(std::string message, std::string user_action) {
  return screenshot_toast(std::move(message), std::move(user_action), core::ToastOutcome::Failure,
                          true);
}

core::ToastRequest drop_in_flight_toast(bool screen_reader) {
  return refusal_toast("Tarnwick did not drop the screenshot: another drop is already under way.",
                       "Finish or cancel that drop, then try again.", screen_reader);
}

core::ToastRequest no_screenshots_toast(bool screen_reader) {
  return refusal_toast("No screenshots in the last 24 hours",
                       "Take a screenshot, then try Drop Latest Screenshot again.", screen_reader);
}

// Takes no screen-reader flag, because a failure has the long dwell in either case.
core::ToastRequest captures_unavailable_toast() {
  return failure_toast(
      "Tarnwick cannot drop screenshots in this run: its capture storage is unavailable.",
      "Restart Tarnwick. If it continues, check the disk space and permissions for its "
      "application-support folder.");
}

// A restart alone would meet the same refusal: its reason says what to change first.
core::ToastRequest captures_without_data_folder_toast(const persistence::DataFolderRefusal& why) {
  // The message is fixed, while the advice comes from the refusal itself, so different reasons can
  // give different instructions under the same message.
  return failure_toast(
      "Tarnwick cannot drop screenshots in this run: it does not use its data folder, where it "
      "keeps them.",
      why.user_action());
}

// Answers both a search that failed and one that never replied, which is why the advice speaks of
// a folder that may not be answering.
core::ToastRequest discovery_unavailable_toast(bool screen_reader) {
  return refusal_toast(
      "Tarnwick could not search for recent screenshots.",
      "The pictures folder may be on a disk or network share that is not answering. Try "
      "again in a moment.",
      screen_reader);
}

core::ToastRequest spotlight_not_indexing_toast(bool screen_reader) {
  return refusal_toast(
      "Tarnwick cannot find screenshots because Spotlight is not indexing this Mac.",
      "Turn Spotlight indexing back on in System Settings, then try Drop Latest Screenshot "
      "again.",
      screen_reader);
}

core::ToastRequest no_pictures_folder_toast(bool screen_reader) {
  return refusal_toast(
      "Tarnwick cannot look for screenshots because it has no pictures folder: HOME is not set "
      "to a folder.",
      "Start Tarnwick with HOME set, or name the folder as XDG_PICTURES_DIR in user-dirs.dirs, "
      "then try Drop Latest Screenshot again.",
      screen_reader);
}

// The action says that the screenshot file is untouched, so the user does not take a problem with
// the records for a lost picture.
core::ToastRequest screenshot_cleanup_failure_toast() {
  return failure_toast("Tarnwick could not finish updating its screenshot records.",
                       "Restart Tarnwick. The screenshot file itself was not changed.");
}

core::ToastRequest screenshot_registration_lost_toast(bool screen_reader) {
  return refusal_toast("Tarnwick could not finish preparing this screenshot drop.",
                       "Try Drop Latest Screenshot again.", screen_reader);
}

// Raised by the fallback path when a registered id no longer resolves to the External capture;
// trying again starts a new drop and does not depend on the old reference.
core::ToastRequest screenshot_reference_unavailable_toast(bool screen_reader) {
  return refusal_toast(
      "Tarnwick could not finish the screenshot drop because its reference is unavailable.",
      "Try Drop Latest Screenshot again.", screen_reader);
}

}  // namespace tarnwick::screenshot_drop
