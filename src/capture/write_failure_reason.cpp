/*
 * Sorts failed file-system calls into a few reasons and gives each reason fixed wording. An error
 * code goes through write_failure_reason_of, and the reason it yields then picks a name for logs
 * or a message with advice for the user. IndexFull has texts here but is not among the results of
 * write_failure_reason_of, so a caller has to choose it itself. No state is kept between calls.
 */
#include "src/capture/write_failure_reason.hpp"

#include <string>

namespace tarnwick::capture {

std::string_view write_failure_reason_name(WriteFailureReason reason) {
  switch (reason) {
    case WriteFailureReason::NoSpace:
      return "NoSpace";
    case WriteFailureReason::FolderGone:
      return "FolderGone";
    case WriteFailureReason::NotAllowed:
      return "NotAllowed";
    case WriteFailureReason::IndexFull:
      return "IndexFull";
    case WriteFailureReason::Other:
      // Other breaks out to share the final return with values outside the enumerators. As there
      // is no default label, compilers that check switches can point out an enumerator left
      // unhandled.
      break;
  }
  return "Other";
}

shell::AppError to_app_error(WriteFailureReason reason) {
  auto capture = [](std::string message, std::string user_action) {
    return shell::AppError{shell::AppErrorCategory::Capture, std::move(message),
                           std::move(user_action)};
  };
  switch (reason) {
    case WriteFailureReason::NoSpace:
      return capture("The capture could not be saved because the disk has no free space left.",
                     "Free up space on your startup disk, then take the capture again.");
    case WriteFailureReason::FolderGone:
      return capture(
          "The capture could not be saved because Tarnwick's capture folder is no longer there.",
          "Take the capture again — Tarnwick recreates the folder. If it keeps failing, quit "
          "Tarnwick from the menu bar icon and start it again.");
    case WriteFailureReason::NotAllowed:
      return capture(
          "The capture could not be saved because Tarnwick is not allowed to write to its "
          "capture folder.",
          "Check that your startup disk is not full or locked and that Tarnwick's capture "
          "folder is writable, then take the capture again.");
    case WriteFailureReason::IndexFull:
      return capture(
          "The capture could not be saved because Tarnwick's list of captures is as large as it "
          "can read back.",
          "Delete older Drops in Recent Drops, or use Delete All there, then take the capture "
          "again.");
    case WriteFailureReason::Other:
      break;
  }
  return capture("The capture could not be saved.",
                 "Take the capture again. If it keeps failing, quit Tarnwick from the menu bar "
                 "icon and start it again.");
}

WriteFailureReason write_failure_reason_of(const std::error_code& error) {
  using std::errc;
  // Comparing with an errc goes through the error's category, so ENOSPC matches in the generic and
  // the system category alike. EDQUOT has no std::errc counterpart, hence the comparison by
  // number.
  if (error == errc::no_space_on_device || error.value() == EDQUOT) {
    return WriteFailureReason::NoSpace;
  }
  if (error == errc::no_such_file_or_directory || error == errc::not_a_directory) {
    return WriteFailureReason::FolderGone;
  }
  if (error == errc::permission_denied || error == errc::read_only_file_system) {
    return WriteFailureReason::NotAllowed;
  }
  return WriteFailureReason::Other;
}

}  // namespace tarnwick::capture
