#pragma once
// The usage-data service this build uploads to, as its configuration names it: none for
// a build configured without one, which sends nothing. Any thread.

#include <optional>

#include "core/model/telemetry/telemetry_disclosure.hpp"

namespace tarnwick::telemetry {

std::optional<core::telemetry::UsageService> build_usage_service();

}  // namespace tarnwick::telemetry
