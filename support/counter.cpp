/*
 * Hands out rising 64-bit numbers, calling fatal() at the maximum rather than wrapping to 0.
 */
#include "support/counter.hpp"

#include "support/fatal.hpp"

namespace tarnwick::support {

StrictCounter::StrictCounter(std::string invariant, std::uint64_t last_issued)
    : invariant_(std::move(invariant)), last_(last_issued) {}

std::uint64_t StrictCounter::next() {
  if (last_ == std::numeric_limits<std::uint64_t>::max()) fatal(invariant_);
  return ++last_;
}

std::uint64_t take_next(std::uint64_t& counter, std::string_view invariant) {
  if (counter == std::numeric_limits<std::uint64_t>::max()) fatal(invariant);
  // Unlike next(), this gives the value before the step: 5 returns 5 and leaves 6.
  return counter++;
}

}  // namespace tarnwick::support
