/*
 * Turns the answer to an upload attempt into a verdict. classify_attempt goes by the status and
 * asks retry_after_seconds for the wait of a 429; a missing or unusable header leads to Backoff.
 */
#include "src/telemetry/attempt_verdict.hpp"

#include <algorithm>
#include <limits>

namespace tarnwick::telemetry {

std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
  bool visible = std::all_of(value.begin(), value.end(), [](char c) {
    return c == '\t' ||
           (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 126);
  });
  if (!visible) return std::nullopt;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  // Drops one sign at most: "++7" becomes "+7" and fails at the digit check.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = std::uint64_t(c - '0');
    // Tests before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 still fits,
    // giving the 64-bit maximum, and a 6 is refused.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

AttemptVerdict classify_attempt(
    const support::Result<platform::HttpsResponseHead, platform::HttpsFailure>& answer) {
  using Kind = AttemptVerdict::Kind;
  if (!answer) return {Kind::Backoff};
  long status = answer->status;
  if (status >= 200 && status <= 299) return {Kind::Accepted};
  if (status == 429) {
    auto header = answer->first("Retry-After");
    if (header) {
      if (auto seconds = retry_after_seconds(*header)) return {Kind::RetryAfter, *seconds};
    }
    return {Kind::Backoff};
  }
  if (status >= 400 && status <= 499) return {Kind::Rejected};
  // Takes what is left, such as 3xx and 5xx.
  return {Kind::Backoff};
}

}  // namespace tarnwick::telemetry
