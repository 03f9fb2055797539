#pragma once
// What the snapshot bridge says about its deliveries to the pages: the first failure of
// a run of failures (the rest are suppressed), and the first success after them with how
// many there were. Owned by the bridge's thread; not shared.

#include <cstdint>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace tarnwick::shell {

class SnapshotDeliveryLog {
 public:
  // The line to write for one delivery, or none; a failed delivery carries its error.
  std::optional<std::string> note(const support::Result<void, std::string>& delivery);

 private:
  std::uint64_t consecutive_failures_ = 0;
};

}  // namespace tarnwick::shell
