#pragma once
// The identity of one Drop: a number from a strictly increasing counter, shown as
// "drop-" and the number.

#include <cstdint>
#include <string>

#include "support/counter.hpp"

namespace tarnwick::core {

struct DropId {
  std::uint64_t value = 0;

  std::string display() const { return "drop-" + std::to_string(value); }
  bool operator==(const DropId&) const = default;
};

// Hands out the ids; running out stops the program.
class DropIds {
 public:
  explicit DropIds(std::uint64_t last_issued = 0)
      : counter_("drop id overflow: the id namespace is strictly monotonic (VU-5)", last_issued) {}

  DropId next() { return DropId{counter_.next()}; }

 private:
  support::StrictCounter counter_;
};

}  // namespace tarnwick::core
