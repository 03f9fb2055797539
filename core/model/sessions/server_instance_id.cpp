/*
 * Reads a pid and a start time from text, each against the limit of its own field, and gives an
 * identity only when both succeed.
 */
#include "core/model/sessions/server_instance_id.hpp"

#include <limits>

#include "core/model/unsigned_decimal.hpp"
#include "support/text.hpp"

namespace tarnwick::core {

std::optional<ServerInstanceId> ServerInstanceId::parse(std::string_view pid_text,
                                                        std::string_view start_text) {
  // This limit keeps the cast below lossless: "4294967296" is refused here, where a bare cast
  // would turn it into 0.
  auto pid = parse_unsigned_decimal(support::trim_white_space(pid_text),
                                    std::numeric_limits<std::uint32_t>::max());
  auto start = parse_unsigned_decimal(support::trim_white_space(start_text),
                                      std::numeric_limits<std::uint64_t>::max());
  if (!pid || !start) return std::nullopt;
  return ServerInstanceId{static_cast<std::uint32_t>(*pid), *start};
}

}  // namespace tarnwick::core
