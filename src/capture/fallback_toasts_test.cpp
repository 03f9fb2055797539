// The fallback toasts' texts, buttons, outcomes and priorities, with and without a
// screen reader.

#include "src/capture/fallback_toasts.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::capture::pipeline {
namespace {

using core::ToastAction;
using core::ToastActionKind;
using core::ToastOutcome;

// Order counts, since the vectors are compared element by element: Copy path first, then Reveal in
// Finder. The id must match the "cap-7" the tests pass in.
const std::vector<ToastAction> kCaptureButtons = {
    ToastAction::for_kind({ToastActionKind::CopyCapturePath{"cap-7"}}),
    ToastAction::for_kind({ToastActionKind::RevealCaptureInFinder{"cap-7"}}),
};

// Texts, outcomes and priorities are spelled out here rather than taken from the code, so a change
// of wording in the builder has to be made in this table too.
TEST(FallbackToasts, CompletionToastsForBothSubjectsCopiedOrNot) {
  struct Case {
    FallbackSubject subject;
    bool copied;
    const char* message;
    const char* user_action;
    bool capture_buttons;
    ToastOutcome outcome;
    std::uint8_t priority;
  };
  // The four rows cover both subjects with the copy done and failed; each runs with and without a
  // screen reader, which makes eight comparisons.
  const Case cases[] = {
      {FallbackSubject::Capture, true, "Capture path copied.",
       "Use Copy path or Reveal in Finder to access the capture.", true, ToastOutcome::Success, 1},
      {FallbackSubject::Capture, false, "Tarnwick saved the capture, but could not copy its path.",
       "Use Copy path or Reveal in Finder to access the capture.", true, ToastOutcome::Failure, 0},
      {FallbackSubject::Screenshot, true, "Screenshot path copied.",
       "Paste the path where you need the screenshot.", false, ToastOutcome::Success, 1},
      {FallbackSubject::Screenshot, false, "Tarnwick could not copy the screenshot's path.",
       "Try Drop Latest Screenshot again.", false, ToastOutcome::Failure, 0},
  };
  for (const Case& c : cases) {
    for (bool screen_reader : {false, true}) {
      SCOPED_TRACE(std::string(c.message) + (screen_reader ? " (screen reader)" : ""));
      core::ToastRequest expected;
      expected.message = c.message;
      expected.user_action = c.user_action;
      // For a screenshot `actions` stays as default-constructed, so a button added there would
      // fail the comparison.
      if (c.capture_buttons) expected.actions = kCaptureButtons;
      expected.long_dwell = screen_reader;
      expected.outcome = c.outcome;
      expected.priority = c.priority;
      EXPECT_EQ(fallback_completion_toast(c.subject, c.copied, "cap-7", screen_reader), expected);
    }
  }
}

// The expectation starts from the copied completion toast, which ties the handoff's message and
// dwell to it; only the four fields assigned below may differ. A capture therefore has to lose its
// two buttons, and a screenshot has to gain the dismiss one.
TEST(FallbackToasts, ManualHandoffAsksToPasteIntoTheNamedTerminal) {
  for (FallbackSubject subject : {FallbackSubject::Capture, FallbackSubject::Screenshot}) {
    for (bool screen_reader : {false, true}) {
      core::ToastRequest expected =
          fallback_completion_toast(subject, true, "cap-7", screen_reader);
      // The terminal's name must appear exactly as it was passed, here "iTerm2".
      expected.user_action = "Switch to the selected iTerm2 and press Command-V to paste the path.";
      expected.actions = {ToastAction::for_kind({ToastActionKind::DismissToast{}})};
      expected.outcome = ToastOutcome::ActionRequired;
      expected.priority = 1;
      EXPECT_EQ(terminal_manual_handoff_toast(subject, "cap-7", screen_reader, "iTerm2"), expected);
    }
  }
}

// Checks that the toast offers no button, as there is no file to copy or reveal, and that the
// screen reader flag changes the dwell while texts, outcome and priority stay the same.
TEST(FallbackToasts, UnavailableCaptureAfterAFailedShow) {
  for (bool screen_reader : {false, true}) {
    core::ToastRequest toast = failed_show_capture_unavailable_toast(screen_reader);
    EXPECT_EQ(toast.message,
              "Tarnwick could not finish this capture after the HUD failed to open.");
    EXPECT_EQ(toast.user_action,
              "Try the capture again; Tarnwick did not copy an unavailable file path.");
    EXPECT_TRUE(toast.actions.empty());
    EXPECT_EQ(toast.outcome, ToastOutcome::Failure);
    EXPECT_EQ(toast.priority, 0);
    EXPECT_EQ(toast.long_dwell, screen_reader);
  }
}

}  // namespace
}  // namespace tarnwick::capture::pipeline
