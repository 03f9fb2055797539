/*
 * Holds day counts to the allowed range in two ways: of refuses a bad number, while read puts the
 * default in its place and marks it.
 */
#include "core/model/settings/retention_days.hpp"

#include "support/json.hpp"

namespace tarnwick::core {

std::optional<RetentionDays> RetentionDays::of(std::uint16_t days) {
  if (days < 1 || days > kMaxDays) return std::nullopt;
  return RetentionDays{days, false};
}

RetentionDays RetentionDays::read(const support::Json& value) {
  if (value.is_number_unsigned()) {
    // Compared at 64 bits before narrowing: 65537 cast first would become 1 and pass.
    const std::uint64_t days = value.get<std::uint64_t>();
    if (days >= 1 && days <= kMaxDays)
      return RetentionDays{static_cast<std::uint16_t>(days), false};
  }
  return RetentionDays{kDefaultDays, true};
}

support::Json RetentionDays::to_json() const { return days; }

}  // namespace tarnwick::core
