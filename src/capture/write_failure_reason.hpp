#pragma once
// Why a capture could not be written, as the user is told it: the disk is full, the
// folder is gone, writing is not allowed, the capture index has no room for another
// record, or something else. A plain value; any thread.

#include <cstdint>
#include <string_view>
#include <system_error>

#include "src/shell/app_error.hpp"

namespace tarnwick::capture {

// In this order.
enum class WriteFailureReason : std::uint8_t {
  NoSpace = 0,
  FolderGone = 1,
  NotAllowed = 2,
  Other = 3,
  IndexFull = 4,
};

// The variant's name, for logs.
std::string_view write_failure_reason_name(WriteFailureReason reason);

// A capture error with the reason's fixed message and user action.
shell::AppError to_app_error(WriteFailureReason reason);

// The reason for a failed file-system call, by the error's meaning: a full disk or
// quota, a missing folder (or a file where a folder belongs), a refused or read-only
// write; anything else is Other.
WriteFailureReason write_failure_reason_of(const std::error_code& error);

}  // namespace tarnwick::capture
