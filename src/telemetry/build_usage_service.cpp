#include "src/telemetry/build_usage_service.hpp"

#include "src/telemetry/usage_service_build.hpp"

namespace tarnwick::telemetry {

std::optional<core::telemetry::UsageService> build_usage_service() {
  // Configuration accepts the three together or none of them.
  if (configured::kUsageHost.empty()) return std::nullopt;
  return core::telemetry::UsageService{std::string(configured::kUsageHost),
                                       std::string(configured::kUsageOperator)};
}

}  // namespace tarnwick::telemetry
