#pragma once
// How a staging or sweep failure is named in log lines: "StagingUnsafe",
// "Transport(TimedOut)", "BundleUnavailable(MissingFile)".

#include <optional>
#include <string>

#include "core/model/context_bundles/context_bundle.hpp"
#include "core/model/remote_hosts/remote_health_failure.hpp"

namespace tarnwick::transports::ssh {

// `reason` names why an image was unavailable; it is used only for BundleUnavailable.
std::string stage_failure_name(const core::RemoteStageFailure& failure,
                               std::optional<core::ContextBundleAvailability> reason = {});

}  // namespace tarnwick::transports::ssh
