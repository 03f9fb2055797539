// What a failed capture tells the user: the sentences of each reason, where the
// screen-recording guidance replaces them, the reason read from a store error's causes,
// and the store's timing line.

#include "src/capture/failure_report.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "src/capture/capture_timing.hpp"

namespace tarnwick::capture {
namespace {

using Reason = CaptureFailureReason;
using namespace std::chrono_literals;

// Calls `user_facing_error` directly with a chosen guidance, so neither an application nor a
// permission gate is needed.
TEST(CaptureFailureReport, TheGuidanceReplacesOnlyAnUnexplainedFailureToSave) {
  // The rows that expect guidance compare with these objects' own text. They pin which sentences
  // are chosen, not how the guidance is worded; the other rows spell their sentences out.
  const RecoveryGuidance denied = RecoveryGuidance::screen_recording_denied();
  const RecoveryGuidance revoked = RecoveryGuidance::screen_recording_revoked();
  struct Case {
    Reason reason;
    std::optional<RecoveryGuidance> guidance;
    std::string message;
    std::string user_action;
  };
  // Several rows pass a guidance that must be ignored: a truncated image, a tool that did not
  // start and a full disk keep their own sentences although the permission is denied or revoked.
  // NotSaved with Other appears with denied, revoked and no guidance, to show both the replacement
  // and the fallback.
  const Case cases[] = {
      {Reason::incomplete_image(PngDefect::Truncated), denied,
       "The screenshot was not saved because the image file was incomplete (the image was cut "
       "off before it finished).",
       "Take the capture again. If it keeps failing, check that your startup disk has free "
       "space."},
      // The desktop's area tool, not the Mac's: the advice names the Linux tools.
      {Reason::tool_did_not_start(), revoked,
       "Tarnwick found no screen-capture tool that works in this session, so no screenshot was "
       "taken.",
       "Install grim and slurp (wlroots desktops) or maim (X11); on GNOME or KDE under Wayland "
       "press PrtSc and use Drop Latest Screenshot."},
      // An installed tool that ran and failed is named; without a name it is still the
      // tool that failed, never a missing one.
      {Reason::tool_failed("maim"), std::nullopt,
       "The screen-capture tool maim failed, so no screenshot was taken.",
       "Read its message in Tarnwick's diagnostic log, then press the capture shortcut again."},
      {Reason::tool_failed("grim"), revoked,
       "The screen-capture tool grim failed, so no screenshot was taken.",
       "Read its message in Tarnwick's diagnostic log; on GNOME or KDE under Wayland, press PrtSc "
       "and use Drop Latest Screenshot instead."},
      {Reason::tool_failed(""), std::nullopt,
       "The screen-capture tool failed, so no screenshot was taken.",
       "Read its message in Tarnwick's diagnostic log, then press the capture shortcut again."},
      {Reason::tool_did_not_finish(), denied,
       "The screen capture did not finish, so Tarnwick stopped it and no screenshot was saved.",
       "Make sure your screen is unlocked, then press the capture shortcut again."},
      {Reason::not_saved(WriteFailureReason::Other), denied, denied.message, denied.user_action},
      {Reason::not_saved(WriteFailureReason::Other), revoked, revoked.message, revoked.user_action},
      {Reason::not_saved(WriteFailureReason::Other), std::nullopt,
       "The capture could not be saved.",
       "Take the capture again. If it keeps failing, quit Tarnwick from the menu bar icon and "
       "start it again."},
      // A known reason keeps its own sentences even while the permission is missing.
      {Reason::not_saved(WriteFailureReason::NoSpace), denied,
       "The capture could not be saved because the disk has no free space left.",
       "Free up space on your startup disk, then take the capture again."},
      {Reason::not_saved(WriteFailureReason::IndexFull), std::nullopt,
       "The capture could not be saved because Tarnwick's list of captures is as large as it "
       "can read back.",
       "Delete older Drops in Recent Drops, or use Delete All there, then take the capture "
       "again."},
  };
  for (const Case& c : cases) {
    // Names the failing row by its expected message, since the checks below look alike for every
    // row.
    SCOPED_TRACE(c.message);
    const shell::AppError error = report::user_facing_error(c.reason, c.guidance);
    // Checked on every row because the category has more than one source: the lambda in
    // `user_facing_error` sets it for the tool and image failures, while the NotSaved rows get
    // theirs from a `to_app_error`.
    EXPECT_EQ(error.category, shell::AppErrorCategory::Capture);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.user_action, c.user_action);
  }
}

// Builds each failure by hand and runs it through `from_store_error`. The `kind` decides which
// member is read, so each failure fills only the member that belongs to its kind and leaves the
// rest at their defaults.
TEST(CaptureFailureReport, AStoreErrorIsReadByItsFirstFileSystemCause) {
  using capture_store::CaptureFailure;
  using capture_store::IoError;
  // The error's first member stays empty because `from_store_error` reads only the cause.
  auto failure = [](CaptureFailure cause) {
    return capture_store::CaptureStoreError{{}, std::move(cause)};
  };
  // The shortest path: for Write the code is taken as it stands, so ENOSPC becomes NoSpace.
  CaptureFailure write;
  write.kind = CaptureFailure::Kind::Write;
  write.write = IoError::of_errno(ENOSPC);
  // Needs two kinds set: Name on the outside and Create within. With any other inner kind the
  // EACCES in `create_error` would not be looked at.
  CaptureFailure create;
  create.kind = CaptureFailure::Kind::Name;
  create.name.kind = capture_store::CaptureFileError::Kind::Create;
  create.name.create_error = IoError::of_errno(EACCES);
  // Also a Name failure, but not a Create one, so no error code is found and the reason falls back
  // to Other.
  CaptureFailure exhausted;
  exhausted.kind = CaptureFailure::Kind::Name;
  exhausted.name.kind = capture_store::CaptureFileError::Kind::SequenceExhausted;
  // An index failure that carries an operating-system code: ENOENT is passed on and read as
  // FolderGone.
  CaptureFailure index;
  index.kind = CaptureFailure::Kind::Index;
  index.index =
      persistence::StorageError::file("captures.json", persistence::StorageOperation::WriteTemp,
                                      std::error_code(ENOENT, std::generic_category()));
  // The same outer kind with text instead of a code, so there is nothing to classify and the
  // answer is Other.
  CaptureFailure unserialisable;
  unserialisable.kind = CaptureFailure::Kind::Index;
  unserialisable.index = persistence::StorageError::serialize("captures.json", "not UTF-8");
  // Decided before any error code is looked for, by the storage error's TooLarge kind alone. The
  // size given here, 96 * 1,048,576 = 100,663,296, has no influence on the reason.
  CaptureFailure full;
  full.kind = CaptureFailure::Kind::Index;
  full.index = persistence::StorageError::too_large("captures.json", 96u << 20);
  // This kind has no error code to offer; its text is not read, and the reason is Other.
  CaptureFailure interrupted;
  interrupted.kind = CaptureFailure::Kind::Interrupted;
  interrupted.interrupted = "the job was dropped before it ran";
  // A platform-less error of a known kind reads like the platform's own.
  CaptureFailure refused_text;
  refused_text.kind = CaptureFailure::Kind::Write;
  refused_text.write = IoError::with_text(std::errc::permission_denied, "refused");

  struct Case {
    const char* why;
    CaptureFailure cause;
    WriteFailureReason reason;
  };
  // The three Index rows belong together: the same outer kind gives FolderGone, Other or
  // IndexFull, depending on whether the storage error has a code, only text, or the TooLarge kind.
  const Case cases[] = {
      {"a full disk while writing", write, WriteFailureReason::NoSpace},
      {"a refused file creation", create, WriteFailureReason::NotAllowed},
      {"no free file name: no file-system cause", exhausted, WriteFailureReason::Other},
      {"the index's folder gone", index, WriteFailureReason::FolderGone},
      {"an index that could not be written out", unserialisable, WriteFailureReason::Other},
      {"an index with no room for the record", full, WriteFailureReason::IndexFull},
      {"a lost job", interrupted, WriteFailureReason::Other},
      {"a refusal described in text", refused_text, WriteFailureReason::NotAllowed},
  };
  for (const Case& c : cases) {
    // Compares whole reasons with the defaulted equality, so the kind, the defect and the tool
    // name must match what `not_saved` sets, not just the write reason.
    EXPECT_EQ(Reason::from_store_error(failure(c.cause)), Reason::not_saved(c.reason)) << c.why;
  }
}

// Tests `timing_line` rather than `report_timing`, because it returns the text that the other only
// logs.
TEST(CaptureTiming, TheLineTruncatesToMillisecondsAndComparesWithTheBudget) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    bool stored;
    const char* line;
  };
  // The first row sits exactly on the budget and must still be within it. The last is
  // 2,045,999,999 ns, which truncates to 2045 ms where rounding would give 2046; it is also the
  // row that shows the "not stored" wording.
  const Case cases[] = {
      {300ms, true,
       "the capture store returned 300 ms after the capture tool exited (within the 300 ms "
       "sub-budget, capture stored)"},
      // One nanosecond over is over, though it still reads as 300 ms.
      {300ms + 1ns, true,
       "the capture store returned 300 ms after the capture tool exited (over the 300 ms "
       "sub-budget, capture stored)"},
      {2s + 45'999'999ns, false,
       "the capture store returned 2045 ms after the capture tool exited (over the 300 ms "
       "sub-budget, capture not stored)"},
  };
  for (const Case& c : cases) EXPECT_EQ(pipeline::timing_line(c.elapsed, c.stored), c.line);
}

}  // namespace
}  // namespace tarnwick::capture
