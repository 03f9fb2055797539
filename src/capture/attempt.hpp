#pragma once
// One run of the capture tool and what came of it, without deciding what the user is
// told: prepares the staging folder, supervises the tool, checks the file it left and
// classifies the result, with what the run says about the screen-recording permission.
// Blocking: call it on the blocking pool; only one runs at a time (the single-flight
// slot), so the staging file's fixed name cannot collide.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/capture/capture_command.hpp"
#include "src/capture/in_flight.hpp"
#include "src/capture/staging_area.hpp"
#include "src/capture/staging_probe.hpp"
#include "src/capture/write_failure_reason.hpp"

namespace tarnwick::capture {

// In this order.
enum class AttemptOutcome : std::uint8_t {
  CouldNotStart = 0,
  DidNotComplete = 1,
  Captured = 2,
  CopiedToClipboard = 3,
  CancelledByUser = 4,
  WriteFailed = 5,
  Defective = 6,
  // Linux: the tool ran and failed without leaving a file (FailedExit::ToolFailed).
  ToolFailed = 7,
};

enum class PermissionEvidence : std::uint8_t { Works = 0, Refused = 1, NoEvidence = 2 };

struct Attempt {
  AttemptOutcome outcome = AttemptOutcome::CouldNotStart;
  std::string png;                                  // Captured only
  std::optional<PngDefect> defect;                  // Defective only
  std::uint64_t file_size = 0;                      // Defective only
  std::optional<WriteFailureReason> write_failure;  // WriteFailed; absent means Other
  std::optional<std::string> failed_tool;           // ToolFailed, when its status names it
  std::optional<std::string> detail;
  std::chrono::steady_clock::time_point ended_at;
  PermissionEvidence evidence = PermissionEvidence::NoEvidence;
};

// The general pasteboard's change count.
using ChangeCountFn = std::function<long()>;
// Why the staging volume would refuse a write, if it would.
using VolumeCheckFn = std::function<std::optional<WriteFailureReason>()>;

// What a tool's failing exit without a file means. The system tool on a Mac fails so
// when screen recording was refused; the Linux tools (slurp, grim, maim) fail so when
// they do not work in the session (a compositor without the layer-shell protocol, an X
// display that cannot be opened), and reading that as a refusal would announce a
// withdrawn permission instead.
enum class FailedExit : std::uint8_t { PermissionRefused, ToolFailed };

namespace pipeline {
Attempt attempt(InFlight& in_flight, const StagingArea& staging, const CaptureCommand& command,
                std::chrono::nanoseconds deadline, const ChangeCountFn& change_count,
                const VolumeCheckFn& volume_check, FailedExit failed_exit = FailedExit::ToolFailed);
}  // namespace pipeline

}  // namespace tarnwick::capture
