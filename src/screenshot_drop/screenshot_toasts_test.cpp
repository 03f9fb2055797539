// Every toast of Drop Latest Screenshot: its two sentences, its outcome, priority 2, no
// buttons, and when it stays longer.

#include "src/screenshot_drop/screenshot_toasts.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "src/screenshot_drop/registration_walk.hpp"

namespace tarnwick::screenshot_drop {
namespace {

using Kind = capture_store::ExternalRegistrationError::Kind;

// Only the error's kind is set and its other members keep their defaults, so the sentences
// expected from the rows that call this have to follow from the kind alone.
RegistrationWalk unusable(Kind kind) {
  capture_store::ExternalRegistrationError error;
  error.kind = kind;
  return {RegistrationWalk::Unusable{std::move(error)}};
}

// Unwraps the optional toast of a walk that must end in one. An empty optional is recorded as a
// failure and replaced by a default request, so the row goes on to its comparisons instead of
// reading an empty optional. EXPECT is needed here because gtest's ASSERT macros work only in
// functions that return void.
core::ToastRequest walk_toast(RegistrationWalk walk, bool screen_reader) {
  auto toast = walk.refusal_toast(screen_reader);
  EXPECT_TRUE(toast.has_value());
  return toast.value_or(core::ToastRequest{});
}

// One table drives the whole check. A row's outcome is used twice: it is compared with the toast's
// own outcome, and it decides whether the toast must stay long when no screen reader runs.
TEST(ScreenshotToasts, SayTheirSentencesAtPriorityTwo) {
  using core::ToastOutcome;
  struct Case {
    // Holds plain functions and lambdas alike, so builders with different parameters fit one
    // table. Builders that take no screen reader flag are wrapped in a lambda that ignores it;
    // walk endings go through walk_toast.
    std::function<core::ToastRequest(bool screen_reader)> build;
    const char* message;
    const char* user_action;
    ToastOutcome outcome;
  };
  const Case cases[] = {
      {drop_in_flight_toast,
       "Tarnwick did not drop the screenshot: another drop is already under way.",
       "Finish or cancel that drop, then try again.", ToastOutcome::Refusal},
      {no_screenshots_toast, "No screenshots in the last 24 hours",
       "Take a screenshot, then try Drop Latest Screenshot again.", ToastOutcome::Refusal},
      {[](bool) { return captures_unavailable_toast(); },
       "Tarnwick cannot drop screenshots in this run: its capture storage is unavailable.",
       "Restart Tarnwick. If it continues, check the disk space and permissions for its "
       "application-support folder.",
       ToastOutcome::Failure},
      {discovery_unavailable_toast, "Tarnwick could not search for recent screenshots.",
       "The pictures folder may be on a disk or network share that is not answering. Try "
       "again in a moment.",
       ToastOutcome::Refusal},
      {spotlight_not_indexing_toast,
       "Tarnwick cannot find screenshots because Spotlight is not indexing this Mac.",
       "Turn Spotlight indexing back on in System Settings, then try Drop Latest Screenshot "
       "again.",
       ToastOutcome::Refusal},
      {no_pictures_folder_toast,
       "Tarnwick cannot look for screenshots because it has no pictures folder: HOME is not set "
       "to a folder.",
       "Start Tarnwick with HOME set, or name the folder as XDG_PICTURES_DIR in user-dirs.dirs, "
       "then try Drop Latest Screenshot again.",
       ToastOutcome::Refusal},
      {[](bool) { return screenshot_cleanup_failure_toast(); },
       "Tarnwick could not finish updating its screenshot records.",
       "Restart Tarnwick. The screenshot file itself was not changed.", ToastOutcome::Failure},
      {screenshot_registration_lost_toast,
       "Tarnwick could not finish preparing this screenshot drop.",
       "Try Drop Latest Screenshot again.", ToastOutcome::Refusal},
      {screenshot_reference_unavailable_toast,
       "Tarnwick could not finish the screenshot drop because its reference is unavailable.",
       "Try Drop Latest Screenshot again.", ToastOutcome::Refusal},
      {[](bool screen_reader) { return walk_toast(unusable(Kind::MissingFile), screen_reader); },
       "Tarnwick could not use the most recent screenshot.",
       "Try Drop Latest Screenshot again, or take a new screenshot.", ToastOutcome::Refusal},
      {[](bool screen_reader) {
         // A control character gets its own pair of sentences, because the remedy is to rename the
         // file; the MissingFile row above advises trying again or taking a new screenshot.
         return walk_toast(unusable(Kind::ControlCharacterInPath), screen_reader);
       },
       "The most recent screenshot's name holds a control character, such as a line break, "
       "that cannot be typed into a terminal.",
       "Rename the screenshot without it, then try Drop Latest Screenshot again.",
       ToastOutcome::Refusal},
      {[](bool screen_reader) { return walk_toast(unusable(Kind::PathNotUnicode), screen_reader); },
       "The most recent screenshot's path is not valid UTF-8 text, so it cannot be typed into "
       "a terminal.",
       "Rename the screenshot or its folder, then try Drop Latest Screenshot again.",
       ToastOutcome::Refusal},
      {[](bool screen_reader) {
         // A store failure that carries no error still has to give a complete toast, here with the
         // general advice to restart and check disk space and permissions.
         return walk_toast({RegistrationWalk::StoreFailure{}}, screen_reader);
       },
       "Tarnwick found a screenshot but could not save its reference.",
       "Restart Tarnwick. If it continues, check disk space and application-support "
       "permissions.",
       ToastOutcome::Failure},
      // The capture list at its size bound: restarting would not help.
      {[](bool screen_reader) {
         // Kinds are set at two levels: the registration error says Persist, and the storage error
         // nested in it says TooLarge. Together they must turn the restart advice of the row above
         // into advice to delete older Drops, while the outcome stays a failure.
         capture_store::ExternalRegistrationError full;
         full.kind = Kind::Persist;
         full.persist.kind = persistence::StorageError::Kind::TooLarge;
         return walk_toast({RegistrationWalk::StoreFailure{full}}, screen_reader);
       },
       "Tarnwick found a screenshot but could not save its reference: its list of captures is "
       "as large as it can read back.",
       "Delete older Drops in Recent Drops, or use Delete All there, then try Drop Latest "
       "Screenshot again.",
       ToastOutcome::Failure},
      {[](bool screen_reader) { return refusal_toast("Given.", "Do this.", screen_reader); },
       "Given.", "Do this.", ToastOutcome::Refusal},
  };
  // Each row is built with both flag values. For the "No screenshots" refusal, long_dwell is
  // expected false and then true; for the storage failure it is expected true both times, so a
  // failure that followed the flag would be caught on the first pass.
  for (const bool screen_reader : {false, true}) {
    for (const Case& c : cases) {
      // All rows share the expectations below, so a failure's source position does not tell them
      // apart; the trace adds the row's message to the output.
      SCOPED_TRACE(c.message);
      const core::ToastRequest toast = c.build(screen_reader);
      EXPECT_EQ(toast.message, c.message);
      EXPECT_EQ(toast.user_action, c.user_action);
      EXPECT_EQ(toast.outcome, c.outcome);
      EXPECT_EQ(toast.priority, 2);
      EXPECT_TRUE(toast.actions.empty());
      // A failure always stays long; a refusal only for the screen reader.
      EXPECT_EQ(toast.long_dwell, c.outcome == ToastOutcome::Failure || screen_reader);
    }
  }
  // A walk that ended in a registration has nothing to refuse, so it gives no toast even with the
  // screen reader flag set. It stands outside the table because walk_toast counts a missing toast
  // as a failure.
  EXPECT_FALSE((RegistrationWalk{RegistrationWalk::Registered{}}.refusal_toast(true)));
}

}  // namespace
}  // namespace tarnwick::screenshot_drop
