/*
 * Checks the sorting of error codes into reasons with a table, then spot-checks the texts and
 * names a reason leads to. The errors are built by hand, so no file system is involved. The last
 * test also covers two names of ScreenRecordingState.
 */
#include "src/capture/write_failure_reason.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "src/capture/screen_recording_state.hpp"

namespace tarnwick::capture {
namespace {

TEST(WriteFailureReason, MapsErrorsByTheirMeaning) {
  struct Case {
    std::error_code error;
    WriteFailureReason reason;
  };
  // The rows mix the generic and system categories, because the mapping has to go by an error's
  // meaning and not by the category it arrived in.
  const Case cases[] = {
      {{ENOSPC, std::generic_category()}, WriteFailureReason::NoSpace},
      {{EDQUOT, std::system_category()}, WriteFailureReason::NoSpace},
      {{ENOENT, std::system_category()}, WriteFailureReason::FolderGone},
      {{ENOTDIR, std::generic_category()}, WriteFailureReason::FolderGone},
      {{EACCES, std::system_category()}, WriteFailureReason::NotAllowed},
      {{EROFS, std::generic_category()}, WriteFailureReason::NotAllowed},
      {{EIO, std::generic_category()}, WriteFailureReason::Other},
      // A not-found error that is not an operating-system one.
      {std::make_error_code(std::io_errc::stream), WriteFailureReason::Other},
  };
  for (const auto& c : cases) {
    // The error's message is printed on a mismatch, since the line number alone would not tell
    // which row failed.
    EXPECT_EQ(write_failure_reason_of(c.error), c.reason) << c.error.message();
  }
}

TEST(WriteFailureReason, GivesACaptureErrorWithTheReasonsTexts) {
  auto error = to_app_error(WriteFailureReason::NoSpace);
  EXPECT_EQ(error.category, shell::AppErrorCategory::Capture);
  EXPECT_EQ(error.message,
            "The capture could not be saved because the disk has no free space left.");
  EXPECT_EQ(to_app_error(WriteFailureReason::Other).message, "The capture could not be saved.");
  EXPECT_EQ(write_failure_reason_name(WriteFailureReason::FolderGone), "FolderGone");
  EXPECT_EQ(screen_recording_state_name(ScreenRecordingState::RevokedObserved), "RevokedObserved");
  EXPECT_EQ(screen_recording_state_name(ScreenRecordingState::NotDetermined), "NotDetermined");
}

}  // namespace
}  // namespace tarnwick::capture
