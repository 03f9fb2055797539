#pragma once
// The uploader of usage events: the endpoint and the HTTPS client, built once and shared
// by every copy. One `run_cycle` call is one upload cycle: at most `max_attempts` POSTs of
// the same signed body, spaced by Retry-After or back-off waits within the policy's
// budget. A cycle blocks its thread; its stop token ends a request or a wait at once.
// Copies may run cycles on any threads at the same time.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/https_client.hpp"
#include "src/telemetry/cycle_outcome.hpp"
#include "src/telemetry/retry_policy.hpp"
#include "src/telemetry/signed_body.hpp"

namespace tarnwick::telemetry {

// The clock a cycle measures its budget on and the waits between its attempts; tests give
// a fake one.
struct CycleTime {
  std::function<std::chrono::steady_clock::time_point()> now;
  // Waits `delay` unless `stop` is requested first; false when stopped.
  std::function<bool(std::chrono::nanoseconds delay, std::stop_token stop)> wait;

  static CycleTime real();
};

class TelemetrySender {
 public:
  // The endpoint is "https://{host}/v1/events".
  TelemetrySender(std::string endpoint, std::shared_ptr<const platform::HttpsClient> client,
                  CycleTime time = CycleTime::real());

  // The sender of this build's usage-data service, with the App-Key header, 5 s to connect,
  // 5 s to the answer's head, no redirects; none when the build has no service configured.
  // Defined with the application, which holds the configuration.
  static std::optional<TelemetrySender> production();

  const std::string& endpoint() const { return endpoint_; }

  CycleOutcome run_cycle(const RetryPolicy& policy, const Batch& batch,
                         std::stop_token stop = {}) const;

 private:
  std::string endpoint_;
  std::shared_ptr<const platform::HttpsClient> client_;
  CycleTime time_;
};

}  // namespace tarnwick::telemetry
