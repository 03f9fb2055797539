#include "src/capture/capture_failure_reason.hpp"

#include <optional>
#include <system_error>

namespace tarnwick::capture {
namespace {

using capture_store::CaptureFailure;
using capture_store::CaptureFileError;

// The file-system error at the root of a failed store, if one is.
std::optional<std::error_code> io_cause(const CaptureFailure& failure) {
  switch (failure.kind) {
    case CaptureFailure::Kind::Name:
      if (failure.name.kind == CaptureFileError::Kind::Create)
        return failure.name.create_error.code;
      return std::nullopt;
    case CaptureFailure::Kind::Write:
      return failure.write.code;
    case CaptureFailure::Kind::Index:
      // A storage error without an operating-system code only has text as its cause.
      if (failure.index.code) return failure.index.code;
      return std::nullopt;
    case CaptureFailure::Kind::IdSpaceExhausted:
    case CaptureFailure::Kind::Interrupted:
      break;
  }
  return std::nullopt;
}

}  // namespace

CaptureFailureReason CaptureFailureReason::from_store_error(
    const capture_store::CaptureStoreError& error) {
  if (error.cause.kind == CaptureFailure::Kind::Index &&
      error.cause.index.kind == persistence::StorageError::Kind::TooLarge) {
    return not_saved(WriteFailureReason::IndexFull);
  }
  const std::optional<std::error_code> cause = io_cause(error.cause);
  return not_saved(cause ? write_failure_reason_of(*cause) : WriteFailureReason::Other);
}

}  // namespace tarnwick::capture
