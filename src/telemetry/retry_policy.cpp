/*
 * Builds checked retry policies and computes the jittered wait between upload attempts. The delay
 * arithmetic saturates instead of overflowing, so extreme values end at the policy's cap.
 */
#include "src/telemetry/retry_policy.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "support/os_random.hpp"

namespace tarnwick::telemetry {

support::Result<RetryPolicy, std::string> RetryPolicy::try_from(const Values& values) {
  if (values.multiplier == 0) {
    return support::unexpected(std::string("a retry policy needs a multiplier of at least 1"));
  }
  return RetryPolicy(values);
}

RetryPolicy RetryPolicy::production() {
  using namespace std::chrono_literals;
  return RetryPolicy(Values{.base_delay = 1s,
                            .max_delay = 30s,
                            .request_allowance = 5s,
                            .budget = 20s,
                            .multiplier = 2,
                            .max_attempts = 3});
}

std::chrono::nanoseconds RetryPolicy::backoff_delay(std::uint32_t attempt, double jitter) const {
  using std::chrono::nanoseconds;
  // With the factor held to 32 bits, its product with a 32-bit multiplier still fits in 64 bits.
  constexpr std::uint64_t kFactorCap = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t factor = 1;
  if (attempt > 1) {
    // Bounds the loop for a multiplier of 1, whose factor never reaches the cap. Attempt 0 skips
    // this block and counts as attempt 1.
    std::uint32_t exponent = std::min<std::uint32_t>(attempt - 1, 31);
    for (std::uint32_t i = 0; i < exponent && factor < kFactorCap; ++i) {
      factor = std::min<std::uint64_t>(factor * values_.multiplier, kFactorCap);
    }
  }
  constexpr auto kLongest = std::numeric_limits<nanoseconds::rep>::max();
  const nanoseconds base = values_.base_delay;
  // Dividing first detects an overflow without causing one.
  nanoseconds::rep raw =
      base.count() > 0 && std::uint64_t(base.count()) > std::uint64_t(kLongest) / factor
          ? kLongest
          : base.count() * nanoseconds::rep(factor);
  // With production values attempt 3 has factor 4, so d is 4 s; jitter 0.5 then gives 2 s + 1 s =
  // 3 s.
  nanoseconds d = std::min(nanoseconds(raw), values_.max_delay);
  double u = std::isnan(jitter) ? 0.0 : std::clamp(jitter, 0.0, 1.0);
  nanoseconds half(d.count() / 2);
  auto spread = std::chrono::duration_cast<nanoseconds>(
      std::chrono::duration<double>(u * std::chrono::duration<double>(d).count() / 2));
  // Rounding of the floating-point term must not carry the sum past d (or overflow).
  return half + std::min(spread, d - half);
}

double jitter_unit() {
  // One generator per thread, seeded on that thread's first call, so callers need no lock.
  thread_local std::mt19937_64 generator = [] {
    std::array<std::uint8_t, 8> seed{};
    std::uint64_t value = 0;
    if (support::os_random(seed)) {
      std::memcpy(&value, seed.data(), seed.size());
    } else {
      value = std::random_device{}();
    }
    return std::mt19937_64(value);
  }();
  // Keeps the top 53 bits, as many as a double holds exactly; the largest result is 1 - 2^-53, so
  // 1.0 is never returned.
  return double(generator() >> 11) * 0x1.0p-53;
}

}  // namespace tarnwick::telemetry
