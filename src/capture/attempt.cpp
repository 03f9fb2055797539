/*
 * Runs the capture tool once and turns the way it ended and the file it left into one classified
 * result. The staging folder is created and emptied first, the change count is read on both sides
 * of the supervised run, and the staging file is probed once the tool has exited or been
 * signalled. After a zero exit that left no file but some text, the volume check can still turn
 * the result into a write failure. The staging file is cleared last, when its bytes have already
 * moved into the result.
 */
#include "src/capture/attempt.hpp"

#include <fmt/format.h>

#include "src/capture/supervisor.hpp"

namespace tarnwick::capture::pipeline {

Attempt attempt(InFlight& in_flight, const StagingArea& staging, const CaptureCommand& command,
                std::chrono::nanoseconds deadline, const ChangeCountFn& change_count,
                const VolumeCheckFn& volume_check, FailedExit failed_exit) {
  using supervisor::EndKind;
  Attempt result;
  support::Result<void, std::error_code> prepared = staging.create();
  if (prepared) prepared = staging.clear();
  if (!prepared) {
    result.outcome = AttemptOutcome::WriteFailed;
    result.write_failure = write_failure_reason_of(prepared.error());
    result.detail =
        fmt::format("the staging path could not be prepared: {}", prepared.error().message());
    result.ended_at = std::chrono::steady_clock::now();
    return result;
  }

  // Read just before the tool starts: if the count differs afterwards, an exit 0 without a file
  // counts as a copy to the clipboard, not as a cancel.
  const long before = change_count();
  supervisor::SupervisedRun run = supervisor::supervise(in_flight, command, deadline);
  const long after = change_count();
  result.detail = run.detail;
  result.ended_at = run.ended_at;

  if (run.end == EndKind::NotStarted) {
    result.outcome = AttemptOutcome::CouldNotStart;
  } else if (run.end == EndKind::EndedEarly) {
    result.outcome = AttemptOutcome::DidNotComplete;
  } else {
    // Probed before the kind of end is judged, so an unreadable file is a write failure even when
    // a signal ended the tool or it exited non-zero.
    ProbeResult probe = staging::probe(staging.file());
    if (auto* unreadable = std::get_if<ProbeUnreadable>(&probe)) {
      result.outcome = AttemptOutcome::WriteFailed;
      result.write_failure = write_failure_reason_of(unreadable->error);
    } else if (run.end == EndKind::Signalled) {
      result.outcome = AttemptOutcome::DidNotComplete;
    } else if (run.exit_code != 0) {
      // A file the tool left although it failed is not trusted.
      if (!std::holds_alternative<ProbeMissing>(probe)) {
        result.outcome = AttemptOutcome::WriteFailed;
      } else {
        if (failed_exit == FailedExit::PermissionRefused) {
          result.outcome = AttemptOutcome::CancelledByUser;
        } else {
          result.outcome = AttemptOutcome::ToolFailed;
          result.failed_tool = command.tool_failing_with(run.exit_code);
        }
      }
    } else if (std::holds_alternative<ProbeMissing>(probe)) {
      result.outcome =
          before != after ? AttemptOutcome::CopiedToClipboard : AttemptOutcome::CancelledByUser;
    } else if (auto* complete = std::get_if<ProbeComplete>(&probe)) {
      result.outcome = AttemptOutcome::Captured;
      result.png = std::move(complete->bytes);
    } else if (auto* defect = std::get_if<ProbeDefect>(&probe)) {
      result.outcome = AttemptOutcome::Defective;
      result.defect = defect->defect;
      result.file_size = defect->size;
    }
  }

  // A silent-looking exit that still said something may be a full or locked volume.
  const bool exited_zero = run.end == EndKind::Exited && run.exit_code == 0;
  if ((result.outcome == AttemptOutcome::CopiedToClipboard ||
       result.outcome == AttemptOutcome::CancelledByUser) &&
      exited_zero && run.detail) {
    if (auto reason = volume_check()) {
      result.outcome = AttemptOutcome::WriteFailed;
      result.write_failure = reason;
    }
  }

  (void)staging.clear();

  // Refused needs a cancel with a non-zero exit, which arises only under
  // FailedExit::PermissionRefused. A cancel with exit 0 says nothing about the permission and
  // keeps NoEvidence.
  if (result.outcome == AttemptOutcome::Captured) {
    result.evidence = PermissionEvidence::Works;
  } else if (result.outcome == AttemptOutcome::CancelledByUser && !exited_zero) {
    result.evidence = PermissionEvidence::Refused;
  }
  return result;
}

}  // namespace tarnwick::capture::pipeline
