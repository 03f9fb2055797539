#pragma once
// What one upload attempt's answer means for the cycle: accepted (2xx), rejected (4xx but
// 429), retry after the seconds a usable Retry-After of a 429 names, or back off (any other
// status, or no answer at all). Pure functions.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/https_client.hpp"
#include "support/result.hpp"

namespace tarnwick::telemetry {

struct AttemptVerdict {
  enum class Kind { Accepted, Rejected, RetryAfter, Backoff };

  Kind kind = Kind::Backoff;
  std::uint64_t seconds = 0;  // RetryAfter only

  bool operator==(const AttemptVerdict&) const = default;
};

// The seconds of a Retry-After value: visible ASCII and tabs only, and once the
// surrounding blanks are gone an optional "+" and decimal digits that fit 64 bits. A date,
// a sign other than "+", a fraction or a unit makes it unusable.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);

AttemptVerdict classify_attempt(
    const support::Result<platform::HttpsResponseHead, platform::HttpsFailure>& answer);

}  // namespace tarnwick::telemetry
