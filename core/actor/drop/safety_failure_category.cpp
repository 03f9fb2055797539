/*
 * Reduces a block reason to a coarse category in two steps: the reason's kind decides first, and
 * just the two kinds that name a check go on to a second lookup by that check. Kinds and checks
 * without a category of their own end up as Other.
 */
#include "core/actor/drop/safety_failure_category.hpp"

namespace tarnwick::core {
namespace {

using SafetyFailure = telemetry::SafetyFailureKind;

// A check that failed or could not be decided.
telemetry::SafetyFailureKind check_category(Check check) {
  switch (check) {
    case Check::Session:
      return SafetyFailure::SessionMissing;
    case Check::Program:
      return SafetyFailure::AgentMissing;
    case Check::Identity:
      return SafetyFailure::IdentityConflict;
    case Check::Readiness:
      return SafetyFailure::InputBlocked;
    // Typing and the paste shape have no category, so somebody typing in the pane is counted as
    // Other.
    case Check::Typing:
    case Check::PasteAsBlock:
      break;
  }
  return SafetyFailure::Other;
}

}  // namespace

telemetry::SafetyFailureKind safety_failure_category(const BlockReason& reason) {
  switch (reason.kind()) {
    case BlockReason::Kind::Mismatch:
    case BlockReason::Kind::Unverified:
      // A mismatch and an undecided result give the same category: an identity that disagrees and
      // one that could not be checked are both IdentityConflict.
      return check_category(reason.check());
    case BlockReason::Kind::PaneReassigned:
    // What the user picked is no longer there to type into.
    case BlockReason::Kind::ProgramExited:
    case BlockReason::Kind::ServerReplaced:
      return SafetyFailure::SessionMissing;
    case BlockReason::Kind::PaneState:
      return SafetyFailure::InputBlocked;
    case BlockReason::Kind::AgentAwaitingAnswer:
      return SafetyFailure::AgentStateBlocked;
    // These kinds are listed instead of left to a default label, so a compiler that checks enum
    // switches can point out a newly added kind.
    case BlockReason::Kind::GhosttyNative:
    case BlockReason::Kind::ObservationTooOld:
    case BlockReason::Kind::RemoteCheckTooSlow:
    case BlockReason::Kind::ObservationAgeUnknown:
    case BlockReason::Kind::UnrecognisedProgram:
    case BlockReason::Kind::TerminalUnreachable:
    case BlockReason::Kind::CheckTimedOut:
    case BlockReason::Kind::PromptShape:
    case BlockReason::Kind::AttachAndSendOff:
    case BlockReason::Kind::ImageUnavailable:
    case BlockReason::Kind::CapabilityWithheld:
    case BlockReason::Kind::RemoteStaging:
      break;
  }
  return SafetyFailure::Other;
}

}  // namespace tarnwick::core
