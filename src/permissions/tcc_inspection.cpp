/*
 * Folds the system's differing permission answers into one comparable value and renders that value
 * as text.
 */
#include "src/permissions/tcc_inspection.hpp"

namespace tarnwick::permissions::terminal_tcc {

// Recognised statuses are stored as 0 so that equal kinds compare equal; an unrecognised one is
// kept. Thus -600 gives TargetNotRunning with 0, while -1 gives Failed with -1, which prints as
// "Failed(-1)".
TccInspection TccInspection::from_apple_events(std::int32_t status) {
  switch (status) {
    case 0:
      return {Kind::Granted, 0};
    case -1744:
      return {Kind::NeedsConsentOrDenied, 0};
    case -1743:
      return {Kind::Denied, 0};
    case -600:
      return {Kind::TargetNotRunning, 0};
    default:
      return {Kind::Failed, status};
  }
}

TccInspection TccInspection::from_answer(bool granted) {
  return {granted ? Kind::Granted : Kind::NeedsConsentOrDenied, 0};
}

std::string TccInspection::debug() const {
  switch (kind) {
    case Kind::Granted:
      return "Granted";
    case Kind::NeedsConsentOrDenied:
      return "NeedsConsentOrDenied";
    case Kind::Denied:
      return "Denied";
    case Kind::TargetNotRunning:
      return "TargetNotRunning";
    case Kind::Failed:
      break;
  }
  return "Failed(" + std::to_string(status) + ")";
}

}  // namespace tarnwick::permissions::terminal_tcc
