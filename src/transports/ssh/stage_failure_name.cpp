/*
 * Turns the cause of a failure into a short log name by visiting its variant. A staging cause is
 * looked up in a table and may gain a reason in brackets, while a transport class takes its name
 * from log_name and is wrapped in "Transport(...)".
 */
#include "src/transports/ssh/stage_failure_name.hpp"

#include <array>
#include <string_view>

#include "core/model/overloaded.hpp"
#include "src/transports/ssh/classify.hpp"

namespace tarnwick::transports::ssh {

namespace {

using Staging = core::RemoteStageFailure::Staging;

// The order must follow the enumerators of Staging, because a name is picked by the enumerator's
// numeric value; a new enumerator needs its entry at the same position.
constexpr std::array<std::string_view, 8> kStagingNames = {
    "BundleUnavailable", "StagingUnsafe",    "SizeMismatch",     "ChecksumMismatch",
    "WriteFailed",       "StagingCollision", "ProtocolMismatch", "RandomUnavailable"};

std::string_view reason_name(core::ContextBundleAvailability reason) {
  switch (reason) {
    case core::ContextBundleAvailability::UnknownCapture:
      return "UnknownCapture";
    case core::ContextBundleAvailability::MissingFile:
      return "MissingFile";
    case core::ContextBundleAvailability::Unreachable:
      return "Unreachable";
    // Available is not a reason for failure, so it shares the name of a failed validation, as does
    // a value outside the enumeration.
    case core::ContextBundleAvailability::ValidationFailed:
    case core::ContextBundleAvailability::Available:
      break;
  }
  return "ValidationFailed";
}

}  // namespace

std::string stage_failure_name(const core::RemoteStageFailure& failure,
                               std::optional<core::ContextBundleAvailability> reason) {
  return std::visit(core::Overloaded{
                        [&](Staging staging) {
                          std::string name(kStagingNames[static_cast<std::size_t>(staging)]);
                          // UnknownCapture gives "BundleUnavailable(UnknownCapture)"; without a
                          // reason the bare name stays, and other causes ignore the reason.
                          if (staging == Staging::BundleUnavailable && reason) {
                            name += "(" + std::string(reason_name(*reason)) + ")";
                          }
                          return name;
                        },
                        [](core::RemoteFailureClass failure_class) {
                          return "Transport(" + std::string(log_name(failure_class)) + ")";
                        },
                    },
                    failure.cause);
}

}  // namespace tarnwick::transports::ssh
