#pragma once
// A counter whose values must never repeat: tokens, health entry ids, toast ids. The
// first value handed out is the start value (0 unless a test sets it). Handing out the
// largest value would leave nothing new for the next caller, so the counter stops the
// program with its invariant message instead.

#include <cstdint>
#include <limits>
#include <string_view>

#include "support/fatal.hpp"

namespace tarnwick::core {

class IdCounter {
 public:
  // `invariant` must outlive the counter (the callers pass string literals).
  explicit IdCounter(std::string_view invariant, std::uint64_t start = 0)
      : invariant_(invariant), next_(start) {}

  // The value the next take() will hand out, without using it up.
  std::uint64_t peek() const { return next_; }

  // Hands out the next value.
  std::uint64_t take() {
    if (next_ == std::numeric_limits<std::uint64_t>::max()) support::fatal(invariant_);
    return next_++;
  }

 private:
  std::string_view invariant_;
  std::uint64_t next_;
};

}  // namespace tarnwick::core
