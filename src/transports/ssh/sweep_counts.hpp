#pragma once
// The answer of the remote sweep script: how many staging folders it removed, how many
// remain and the staging root's size. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::transports::ssh {

struct SweepCounts {
  std::uint32_t removed = 0;
  std::uint32_t dirs = 0;
  std::uint64_t kib = 0;

  bool operator==(const SweepCounts&) const = default;
};

// The three counts of the script's answer after its marker line, or none when that is
// not exactly three lines of digits that fit their types.
std::optional<SweepCounts> parse_sweep(std::string_view output);

}  // namespace tarnwick::transports::ssh
