#pragma once
// Why an interactive capture failed, as the user is told it: the image file was
// incomplete (with its defect), the capture tool did not start, it did not finish, it
// ran and failed (Linux, with the tool's name when known), or the capture was not saved
// (with the write failure's reason). A plain value; any thread.

#include <cstdint>
#include <string>

#include "src/capture/staging_probe.hpp"
#include "src/capture/write_failure_reason.hpp"
#include "src/capture_store/capture_store.hpp"

namespace tarnwick::capture {

struct CaptureFailureReason {
  enum class Kind : std::uint8_t {
    IncompleteImage,
    ToolDidNotStart,
    ToolDidNotFinish,
    NotSaved,
    ToolFailed
  };

  Kind kind = Kind::NotSaved;
  PngDefect defect = PngDefect::Empty;                   // IncompleteImage
  WriteFailureReason write = WriteFailureReason::Other;  // NotSaved
  std::string tool = {};                                 // ToolFailed; empty when unknown

  bool operator==(const CaptureFailureReason&) const = default;

  static CaptureFailureReason incomplete_image(PngDefect defect) {
    return {Kind::IncompleteImage, defect, WriteFailureReason::Other};
  }
  static CaptureFailureReason tool_did_not_start() { return {Kind::ToolDidNotStart}; }
  static CaptureFailureReason tool_did_not_finish() { return {Kind::ToolDidNotFinish}; }
  static CaptureFailureReason tool_failed(std::string tool) {
    return {Kind::ToolFailed, PngDefect::Empty, WriteFailureReason::Other, std::move(tool)};
  }
  static CaptureFailureReason not_saved(WriteFailureReason reason) {
    return {Kind::NotSaved, PngDefect::Empty, reason};
  }

  // Always NotSaved: IndexFull when the index had no room for the record, else the reason
  // of the first file-system error among the error's causes, Other when no cause is one.
  static CaptureFailureReason from_store_error(const capture_store::CaptureStoreError& error);
};

}  // namespace tarnwick::capture
