#pragma once
// The terminal device and process id seen in a session. A scanned session reports it,
// and a remembered target keeps the one seen when the user chose the session, so that
// a later look can tell whether the same process still runs there.

#include <cstdint>
#include <optional>
#include <string>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct PhysicalIdentity {
  std::optional<std::string> tty;    // as observed, with or without a leading "/dev/"
  std::optional<std::uint32_t> pid;  // a captured target never holds 0

  bool operator==(const PhysicalIdentity&) const = default;

  // {"tty", "pid"}, each null when unknown.
  support::Json to_json() const;
  // Lenient: both keys may be missing or null; other keys are ignored; "pid" must be an
  // integer from 0 to 4294967295.
  static support::JsonResult<PhysicalIdentity> from_json(const support::Json& value,
                                                         const std::string& path = "$");
};

}  // namespace tarnwick::core
