#include "src/telemetry/telemetry_sender.hpp"
#include "src/telemetry/usage_service_build.hpp"
#include "support/fatal.hpp"

namespace tarnwick::telemetry {

std::optional<TelemetrySender> TelemetrySender::production() {
  // Configuration gives the host and the key together or neither.
  if (configured::kUsageHost.empty()) return std::nullopt;
  platform::HttpsClientSettings settings;
  settings.default_headers = {{"App-Key", std::string(configured::kUsageAppKey)}};
  settings.connect_timeout = std::chrono::seconds(5);
  settings.head_timeout = std::chrono::seconds(5);
  // The body is never read, so the whole request ends with the head.
  settings.overall_timeout = std::chrono::seconds(5);
  auto client = platform::make_https_client(std::move(settings));
  if (!client) support::fatal("the telemetry HTTP client must construct");
  return TelemetrySender("https://" + std::string(configured::kUsageHost) + "/v1/events",
                         std::move(client).value());
}

}  // namespace tarnwick::telemetry
