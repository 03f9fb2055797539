#pragma once
// A number of days to keep images, 1 to 365, with the mark that a stored value was out of
// range or not a day count and was replaced by the default of 7 when it was read.

#include <cstdint>
#include <optional>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct RetentionDays {
  static constexpr std::uint16_t kDefaultDays = 7;
  static constexpr std::uint16_t kMaxDays = 365;

  std::uint16_t days = kDefaultDays;
  bool normalized = false;  // read from a bad stored value and replaced by 7

  bool operator==(const RetentionDays&) const = default;

  // The day count with the mark cleared, or none outside 1 to 365.
  static std::optional<RetentionDays> of(std::uint16_t days);

  // Never fails: a JSON integer from 1 to 365 is taken as it is; anything else (a
  // fraction, 0, a negative or larger number, a string, null, ...) gives 7 with the mark.
  static RetentionDays read(const support::Json& value);

  // The day count alone; the mark is never written.
  support::Json to_json() const;
};

}  // namespace tarnwick::core
