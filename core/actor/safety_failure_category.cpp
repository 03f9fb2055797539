/*
 * Turns a block reason into a fixed category word by its kind, and for a mismatch or an unverified
 * check by the check behind it. The views returned point at string literals, so they stay valid
 * for the whole run.
 */
#include "core/actor/safety_failure_category.hpp"

namespace tarnwick::core {
namespace {

// A check that failed or could not be decided.
std::string_view check_category(Check check) {
  // Cases without a word of their own are listed instead of caught by a default, so a compiler
  // that warns about unhandled enumerators can point out a new one.
  switch (check) {
    case Check::Session:
      return "sessionMissing";
    case Check::Program:
      return "agentMissing";
    case Check::Identity:
      return "identityConflict";
    case Check::Readiness:
      return "inputBlocked";
    case Check::Typing:
    case Check::PasteAsBlock:
      break;
  }
  return "other";
}

}  // namespace

std::string_view safety_failure_category(const BlockReason& reason) {
  switch (reason.kind()) {
    case BlockReason::Kind::Mismatch:
    case BlockReason::Kind::Unverified:
      return check_category(reason.check());
    // Gets the same word as a failed Check::Session.
    case BlockReason::Kind::PaneReassigned:
      return "sessionMissing";
    case BlockReason::Kind::PaneState:
      return "inputBlocked";
    case BlockReason::Kind::AgentAwaitingAnswer:
      return "agentStateBlocked";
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
  return "other";
}

}  // namespace tarnwick::core
